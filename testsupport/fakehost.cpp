/*
 * Swaps the global host table for the lifetime of an object: each constructor copies the table in
 * force, replaces a few entries and points gHost at the copy, and the destructor puts the former
 * pointer back. Nested objects must therefore end in reverse order.
 */
#include <cstring>

#include "core/util/strings.h"
#include "testsupport/testing.h"

namespace {
// The table's entries are plain functions, so they reach the one FakeHost in force through this
// pointer.
FakeHost* gFake;

bool FakeFileExists(const char* path) { return gFake->files.count(path) != 0; }

bool FakeGetEnv(const char* name, char* out, size_t size) {
  auto it = gFake->env.find(name);
  if (it == gFake->env.end()) {
    if (size) out[0] = 0;
    return false;
  }
  CopyText(out, size, it->second.c_str());
  return true;
}

const char* FakeProgramPath() { return gFake->programPath.c_str(); }

char* NoErrorText(uint32_t) { return nullptr; }
}  // namespace

FakeHost::FakeHost() : table_(*gHost), saved_(gHost) {
  table_.FileExists = FakeFileExists;
  table_.GetEnv = FakeGetEnv;
  table_.ProgramPath = FakeProgramPath;
  gFake = this;
  gHost = &table_;
}

FakeHost::~FakeHost() {
  gHost = saved_;
  gFake = nullptr;
}

NoSystemErrorTexts::NoSystemErrorTexts() : table_(*gHost), saved_(gHost) {
  table_.ErrorText = NoErrorText;
  gHost = &table_;
}

NoSystemErrorTexts::~NoSystemErrorTexts() { gHost = saved_; }
