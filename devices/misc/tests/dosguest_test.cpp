// What the DOS-device service takes from the guest's request blocks: names
// within their count, ranges within J11 memory, the open modes.
#include "devices/misc/dosguest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(DosGuest, RangesStayInsideTheSizedMemory) {
  constexpr uint32_t MEMORY = 256 * 1024;
  struct Case {
    uint32_t address, count;
    bool fits;
  } cases[] = {
      {0, 14, true},
      {MEMORY - 14, 14, true},           // ends at the last byte
      {MEMORY - 13, 14, false},          // one byte past
      {MEMORY, 1, false},
      {MEMORY + 100, 0, true},           // nothing moves
      {0xFFFFFFF0, 0x20, false},         // would wrap in 32 bits
      {0x3FFFFF, 0xFFFF, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosRangeFits(c.address, c.count, MEMORY), c.fits) << c.address << " + " << c.count;
  }
}

// The name's bytes in a buffer of exactly count bytes, so that a read past
// the count is caught by the sanitizers.
std::string Name(const std::string& bytes) {
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  char name[DOS_NAME_SIZE];
  memset(name, 'X', sizeof name);
  DosNameFrom(exact.data(), static_cast<uint32_t>(exact.size()), name);
  return name;
}

TEST(DosGuest, NamesEndAtTheirZeroOrTheirCount) {
  EXPECT_EQ(Name(std::string("A.DAT\0junk", 10)), "A.DAT");
  EXPECT_EQ(Name("C:\\NOZERO"), "C:\\NOZERO");
  EXPECT_EQ(Name(""), "");
  EXPECT_EQ(Name(std::string(1, '\0')), "");
  EXPECT_EQ(Name(std::string(255, 'n')), std::string(255, 'n'));
}

TEST(DosGuest, OpenModes) {
  struct Case {
    uint16_t mode;
    bool valid;
    DosAccess access;
    DosSharing sharing;
  } cases[] = {
      {0, true, DOS_ACCESS_READ_WRITE, DOS_DENY_BOTH},
      {1 | 1 << 2, true, DOS_ACCESS_READ, DOS_DENY_NONE},
      {2 | 2 << 2, true, DOS_ACCESS_WRITE, DOS_DENY_READ},
      {3 | 3 << 2, true, DOS_ACCESS_READ, DOS_DENY_WRITE},
      {4 << 2, true, DOS_ACCESS_READ_WRITE, DOS_DENY_BOTH},
      {0xFFE0 | 1 | 1 << 2, true, DOS_ACCESS_READ, DOS_DENY_NONE},  // bits 5-15 are not looked at
      {5 << 2, false, {}, {}},
      {6 << 2, false, {}, {}},
      {7 << 2 | 1, false, {}, {}},
  };
  for (const Case& c : cases) {
    DosAccess access{};
    DosSharing sharing{};
    ASSERT_EQ(DosOpenModeOf(c.mode, &access, &sharing), c.valid) << c.mode;
    if (!c.valid) continue;
    EXPECT_EQ(access, c.access) << c.mode;
    EXPECT_EQ(sharing, c.sharing) << c.mode;
  }
}

}  // namespace
