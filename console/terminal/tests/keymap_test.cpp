/*
 * Exercises the sorted key and character maps: insertion in order, growth, bulk appending followed
 * by a sort, replacement, and lookup of present and absent keys. The tests share a fixture that
 * starts each one with empty maps, fills the key map through Set and compares stored bytes through
 * Output. The last test covers key-down codes, whose rows hold a two-byte code instead of text to
 * send.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal/keymap.h"

namespace {

std::string Output(const KeyRow* row) {
  return std::string(reinterpret_cast<const char*>(KeyRowBytes(row)), row->length);
}

class KeyMapTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so the tests need not free the fixture's maps
  // themselves.
  ~KeyMapTest() override {
    KeyMapFree(&keys);
    CharMapFree(&chars);
  }
  void Set(int32_t key, const std::string& output) {
    KeyMapSet(&keys, key, reinterpret_cast<const uint8_t*>(output.data()), static_cast<uint32_t>(output.size()));
  }
  KeyMap keys{};
  CharMap chars{};
};

TEST_F(KeyMapTest, RowsStaySortedBySignedKeyAndAreFound) {
  // Mixes negative and positive keys, since an unsigned comparison would put -2 after 0x8000
  // instead of before 5.
  const int32_t order[] = {0x13B, 5, -0x7FFFFFFF, 0x8000, 0x41, 0x300, -2};
  for (int32_t key : order) Set(key, "k" + std::to_string(key));
  ASSERT_EQ(keys.count, 7);
  for (int i = 1; i < keys.count; i++) EXPECT_LT(keys.rows[i - 1].key, keys.rows[i].key);
  for (int32_t key : order) {
    const KeyRow* row = KeyMapFind(&keys, key);
    // Must stop the test on null, because Output reads through the row.
    ASSERT_NE(row, nullptr) << key;
    EXPECT_EQ(Output(row), "k" + std::to_string(key));
  }
  EXPECT_EQ(KeyMapFind(&keys, 0x7FFFFFFF), nullptr);  // above all keys
  EXPECT_EQ(KeyMapFind(&keys, -0x80000000), nullptr);  // below all keys
  EXPECT_EQ(KeyMapFind(&keys, 6), nullptr);
  KeyMap empty{};
  EXPECT_EQ(KeyMapFind(&empty, 0), nullptr);
}

// Sixteen rows first, then the room doubles: filling a large map copies
// each row only a few times.
TEST_F(KeyMapTest, RoomStartsAtSixteenRowsAndDoubles) {
  for (int i = 0; i < 16; i++) Set(i, "x");
  EXPECT_EQ(keys.capacity, 16);
  // The seventeenth row is the first that does not fit.
  Set(16, "x");
  EXPECT_EQ(keys.capacity, 32);
  EXPECT_EQ(keys.count, 17);
  // Keys 17 to 32 bring the count to 33, one past the room of 32, so it doubles again to 64.
  for (int i = 17; i <= 32; i++) Set(i, "x");
  EXPECT_EQ(keys.capacity, 64);
  for (int i = 0; i <= 32; i++) EXPECT_NE(KeyMapFind(&keys, i), nullptr) << i;
}

// Rows appended out of order are found once the map is sorted.
TEST_F(KeyMapTest, AppendedRowsAreFoundAfterTheSort) {
  const int32_t order[] = {0x8000, -0x7FFFFFFF, 0x13B, -2, 0x8001, 5};
  for (int32_t key : order) {
    std::string output = "a" + std::to_string(key);
    KeyMapAppend(&keys, key, reinterpret_cast<const uint8_t*>(output.data()), static_cast<uint32_t>(output.size()));
  }
  // Appending leaves the rows in arrival order, so the sort has to come before any lookup.
  KeyMapSort(&keys);
  ASSERT_EQ(keys.count, 6);
  for (int i = 1; i < keys.count; i++) EXPECT_LT(keys.rows[i - 1].key, keys.rows[i].key);
  for (int32_t key : order) {
    const KeyRow* row = KeyMapFind(&keys, key);
    ASSERT_NE(row, nullptr) << key;
    EXPECT_EQ(Output(row), "a" + std::to_string(key));
  }
}

TEST_F(KeyMapTest, OutputInsideTheRowOrCopied) {
  std::string longText(127, 'q');
  Set(1, "");
  Set(2, "\x1b[A!");     // four bytes: inside the row
  Set(3, "\x1bOP\x1b[");  // five: a copy
  Set(4, longText);
  EXPECT_EQ(Output(KeyMapFind(&keys, 1)), "");
  EXPECT_EQ(Output(KeyMapFind(&keys, 2)), "\x1b[A!");
  EXPECT_EQ(Output(KeyMapFind(&keys, 3)), "\x1bOP\x1b[");
  EXPECT_EQ(Output(KeyMapFind(&keys, 4)), longText);
  // Replacing keeps one row and frees the old copy (the sanitizers see a leak otherwise).
  Set(3, "ab");
  // The opposite change: an output held inside the row grows into one that needs a copy.
  Set(2, "a longer output");
  EXPECT_EQ(keys.count, 4);
  EXPECT_EQ(Output(KeyMapFind(&keys, 3)), "ab");
  EXPECT_EQ(Output(KeyMapFind(&keys, 2)), "a longer output");
}

TEST_F(KeyMapTest, CharacterMaps) {
  CharMapSet(&chars, 0x71, 0x2500);
  CharMapSet(&chars, 0x6A, 0x2518);
  CharMapSet(&chars, 0xFF, 0x41);
  // Setting 0x6A a second time replaces its entry, so the count stays at three.
  CharMapSet(&chars, 0x6A, 0x2519);
  ASSERT_EQ(chars.count, 3);
  EXPECT_EQ(CharMapFind(&chars, 0x6A)->replacement, 0x2519u);
  EXPECT_EQ(CharMapFind(&chars, 0xFF)->replacement, 0x41u);
  EXPECT_EQ(CharMapFind(&chars, 0x70), nullptr);
}

TEST_F(KeyMapTest, KeyDownCodesMapBackToTheirCounterCode) {
  Set(0x13B, "\x1bOP");
  // The code is stored low byte first: 0x00, 0x80 reads back as 0x8000.
  const uint8_t first[] = {0x00, 0x80}, second[] = {0xFF, 0xFF};
  KeyMapSet(&keys, static_cast<int32_t>(0x801E0041u), first, 2);
  KeyMapSet(&keys, static_cast<int32_t>(0x821E0041u), second, 2);
  EXPECT_EQ(MapKeyDownCode(&keys, 0x801E0041u), 0x8000);
  EXPECT_EQ(MapKeyDownCode(&keys, 0x821E0041u), 0xFFFF);  // a code, not "not found"
  // A code with an ordinary row comes back as itself; the row's output bytes are not read as a
  // code.
  EXPECT_EQ(MapKeyDownCode(&keys, 0x13B), 0x13B);
  // Codes with no row at all give -1, whether raw key-down codes or ordinary ones.
  EXPECT_EQ(MapKeyDownCode(&keys, 0x841E0041u), -1);
  EXPECT_EQ(MapKeyDownCode(&keys, 0x13C), -1);
}

}  // namespace
