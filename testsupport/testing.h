// Test fixtures shared by the test programs.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <string>

#include "core/platform/platform.h"

// What a program hook was called with; the recording hooks throw it, so a
// test sees the message the program would have ended with.
struct HookCall {
  enum Kind { FATAL, CONFIG, OUT_OF_MEMORY } kind;
  std::string message;  // "" for FatalExit(null)
  bool withMessage;
};

// Runs f and returns the hook call it ended in; fails the test when it
// returned normally.
template <typename F>
HookCall ExpectHook(F f) {
  try {
    f();
  } catch (const HookCall& call) {
    return call;
  }
  ADD_FAILURE() << "expected a program hook to be called";
  return HookCall{HookCall::FATAL, "", false};
}

// A temporary folder, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // path() + separator + name
  std::string File(const std::string& name) const;
  // Writes a file (binary) and returns its path.
  std::string Write(const std::string& name, const std::string& contents) const;
  static std::string Read(const std::string& path);

 private:
  std::string path_;
};

// A host with an in-memory file set and variables, put in force for the
// lifetime of the object. Everything else is the real host's.
class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  std::set<std::string> files;  // exact paths that exist
  std::map<std::string, std::string> env;
  std::string programPath = "C:\\BIN\\CORVAN.EXE";

 private:
  HostPlatform table_;
  const HostPlatform* saved_;
};

// A host whose system has no text for any error code (as for a driver's own
// codes), put in force for the lifetime of the object.
class NoSystemErrorTexts {
 public:
  NoSystemErrorTexts();
  ~NoSystemErrorTexts();

 private:
  HostPlatform table_;
  const HostPlatform* saved_;
};

// A byte string from byte values: Bytes({0x1B, 'A', 0}).
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A path of the source tree (fixtures), in the form this build's files take.
std::string SourcePath(const std::string& relative);
