// devlist's listing over a fake system query: the column, long names, the
// growing buffers, unreadable targets and an unreadable list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tools/devlist/devlistcore.h"

namespace {

// A system with a fixed set of names; a name absent from targets cannot be
// read. Answers as QueryDosDevice does: too small a buffer is an error.
struct FakeSystem {
  std::string names;                          // NUL-separated, ended by an empty name
  std::map<std::string, std::string> targets;  // NUL-separated, ended by an empty target
  uint32_t listError = 0;                      // nonzero: the list fails with it
  uint32_t largestBuffer = 0;

  static uint32_t Query(void* context, const char* name, char* buffer, uint32_t size, uint32_t* error) {
    auto* self = static_cast<FakeSystem*>(context);
    if (size > self->largestBuffer) self->largestBuffer = size;
    std::string answer;
    if (!name) {
      if (self->listError) {
        *error = self->listError;
        return 0;
      }
      answer = self->names;
    } else {
      auto found = self->targets.find(name);
      if (found == self->targets.end()) {
        *error = 2;
        return 0;
      }
      answer = found->second;
    }
    if (answer.size() > size) {
      *error = DEVLIST_INSUFFICIENT_BUFFER;
      return 0;
    }
    memcpy(buffer, answer.data(), answer.size());
    return static_cast<uint32_t>(answer.size());
  }
};

std::string List(FakeSystem* system, bool* ok, uint32_t* error) {
  DosDeviceQuery query = {FakeSystem::Query, system};
  FILE* out = tmpfile();
  *ok = ListDosDevices(&query, out, error);
  std::string text(static_cast<size_t>(ftell(out)), '\0');
  rewind(out);
  size_t got = fread(text.data(), 1, text.size(), out);
  text.resize(got);
  fclose(out);
  return text;
}

std::string Entries(std::initializer_list<const char*> items) {
  std::string all;
  for (const char* item : items) all += std::string(item) + '\0';
  return all + '\0';
}

TEST(DevList, NamesInColumnsWithFirstTarget) {
  FakeSystem system;
  system.names = Entries({"C:", "COM1", "AVeryLongDeviceName0", "Cvn3C90X0"});
  system.targets["C:"] = Entries({"\\Device\\HarddiskVolume1"});
  system.targets["COM1"] = Entries({"\\Device\\Serial0", "\\Device\\Other"});
  system.targets["AVeryLongDeviceName0"] = Entries({"\\Device\\Long"});
  // A target that cannot be read prints empty, not the previous name's.
  bool ok = false;
  uint32_t error = 0;
  EXPECT_EQ(List(&system, &ok, &error),
            "C:               \\Device\\HarddiskVolume1\n"
            "COM1             \\Device\\Serial0\n"
            "AVeryLongDeviceName0\\Device\\Long\n"
            "Cvn3C90X0        \n");
  EXPECT_TRUE(ok);
}

TEST(DevList, BuffersGrowUntilTheAnswerFits) {
  FakeSystem system;
  std::string many;
  for (int i = 0; i < 600; i++) many += "NAME" + std::to_string(i) + '\0';
  system.names = many + '\0';  // some 5000 characters: past the first 4096
  std::string longTarget = "\\Device\\" + std::string(400, 'x');
  for (int i = 0; i < 600; i++) system.targets["NAME" + std::to_string(i)] = longTarget + '\0' + '\0';
  bool ok = false;
  uint32_t error = 0;
  std::string text = List(&system, &ok, &error);
  ASSERT_TRUE(ok);
  EXPECT_EQ(text.find("NAME0            " + longTarget + "\n"), 0u);
  EXPECT_NE(text.find("NAME599          " + longTarget + "\n"), std::string::npos);
  EXPECT_GT(system.largestBuffer, DEVLIST_LIST_SIZE);
}

TEST(DevList, UnreadableListPrintsNothingAndReportsTheError) {
  FakeSystem system;
  system.listError = 5;
  bool ok = true;
  uint32_t error = 0;
  EXPECT_EQ(List(&system, &ok, &error), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, 5u);
}

TEST(DevList, AnAnswerThatNeverFitsStopsGrowing) {
  // A query that always says "too small" must not grow the buffer forever.
  DosDeviceQuery query = {[](void*, const char*, char*, uint32_t, uint32_t* error) -> uint32_t {
                            *error = DEVLIST_INSUFFICIENT_BUFFER;
                            return 0;
                          },
                          nullptr};
  uint32_t error = 0;
  EXPECT_EQ(QueryDosDeviceWhole(&query, nullptr, DEVLIST_LIST_SIZE, &error), nullptr);
  EXPECT_EQ(error, DEVLIST_INSUFFICIENT_BUFFER);
}

}  // namespace
