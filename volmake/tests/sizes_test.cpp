// The size forms' arithmetic: totals and their texts, the unit and block
// size changes that keep the total, and what Accept hands on.
#include "volmake/sizes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/util/strings.h"

namespace {

TEST(SizeTexts, DigitsAndThousands) {
  EXPECT_EQ(DigitsValue("10,485,760"), 10485760u);
  EXPECT_EQ(DigitsValue("N/A"), 0u);
  // Characters that are not digits are skipped and the rest read on as one number, which is how
  // the thousands separators of a formatted total drop out again. A text without a digit, such as
  // "N/A", therefore reads as 0.
  EXPECT_EQ(DigitsValue("1a2b3"), 123u);
  EXPECT_EQ(DigitsValue("99999999999999999999999"), UINT64_MAX);  // saturates, never wraps
  struct Case {
    uint64_t value;
    const char* grouped;  // #,##0
    const char* image;    // the main window's size
  } cases[] = {{0, "0", "N/A"},
               {999, "999", "999"},
               {1000, "1,000", "1,000"},
               {1474560, "1,474,560", "1,474,560"},
               {549755813888ull, "549,755,813,888", "549,755,813,888"},
               {UINT64_MAX, "18,446,744,073,709,551,615", "18,446,744,073,709,551,615"}};
  for (const Case& c : cases) {
    char out[32];
    FormatThousands(c.value, false, out, sizeof out);
    EXPECT_STREQ(out, c.grouped);
    // The two forms differ at 0 alone in this table: the grouped text is "0", while the main
    // window shows "N/A" for a size not yet chosen.
    FormatImageSize(c.value, out, sizeof out);
    EXPECT_STREQ(out, c.image);
  }
  // The buffer starts with text so that the check proves an empty string is written for 0, not
  // that the buffer was left as it was.
  char out[32] = "junk";
  FormatThousands(0, true, out, sizeof out);  // #,###
  EXPECT_STREQ(out, "");
}

TEST(SizeTexts, BlockSizeChoice) {
  // The indexes checked here fit 64 << index: 512 is 64 << 3 and 4096 is 64 << 6. A size must
  // match exactly; 500 is not rounded to a neighbour, and 8192 would need an index of 7, so both
  // fall back to 3.
  EXPECT_EQ(BlockSizeIndex(64), 0);
  EXPECT_EQ(BlockSizeIndex(4096), 6);
  EXPECT_EQ(BlockSizeIndex(1024), 4);
  EXPECT_EQ(BlockSizeIndex(0), 3);  // none matches: 512
  EXPECT_EQ(BlockSizeIndex(8192), 3);
  EXPECT_EQ(BlockSizeIndex(500), 3);
}

// Sets the fields directly, without the BytesFormChoose functions, which would rewrite the count
// to keep an earlier total. The sector size affects the total only when the unit is UNIT_BLOCKS:
// 800 blocks of 4096 make 3,276,800 bytes.
BytesForm Bytes(uint32_t unit, const char* count, uint32_t sectorBytes = 512) {
  BytesForm form = NewBytesForm();
  form.unit = unit;
  form.sectorBytes = sectorBytes;
  CopyText(form.count, sizeof form.count, count);
  return form;
}

TEST(BytesForm, TotalsAndAccept) {
  struct Case {
    uint32_t unit;
    const char* count;
    uint32_t sectorBytes;
    const char* text;
    bool accept;
  } cases[] = {
      {UNIT_MB1048576, "10", 512, "10,485,760", true},
      {UNIT_BLOCKS, "800", 512, "409,600", true},
      {UNIT_BLOCKS, "800", 4096, "3,276,800", true},
      {UNIT_KB1000, "1.5", 512, "1,500", true},
      {UNIT_KB1024, "1440", 512, "1,474,560", true},
      {UNIT_MB1000000, "2", 512, "2,000,000", true},
      {UNIT_BYTES, " 17", 512, "17", true},
      {UNIT_MB1048576, "4096", 512, "4,294,967,296", true},    // the largest accepted
      {UNIT_BYTES, "4294967297", 512, "4,294,967,297", false},  // one past it
      {UNIT_MB1048576, "4097", 512, "4,296,015,872", false},
      {UNIT_MB1048576, "0", 512, "N/A", false},
      {UNIT_MB1048576, "", 512, "N/A", false},
      {UNIT_MB1048576, "ten", 512, "N/A", false},
      {UNIT_MB1048576, "-5", 512, "N/A", false},
      {UNIT_BYTES, "0.4", 512, "", false},  // not 0, but rounds to no bytes
      {UNIT_MB1048576, "1e300", 512, "N/A", false},  // beyond 64 bits
  };
  // Accept needs a total from 1 to 2^32 bytes, and 4096 x 1,048,576 is just that limit. The text
  // separates two kinds of nothing: a count of 0, or one without a usable number, gives "N/A",
  // while a positive count that rounds to no bytes gives an empty text.
  for (const Case& c : cases) {
    FormTotal total = BytesFormTotal(Bytes(c.unit, c.count, c.sectorBytes));
    EXPECT_STREQ(total.text, c.text) << c.unit << " " << c.count;
    EXPECT_EQ(total.acceptEnabled, c.accept) << c.unit << " " << c.count;
  }
}

TEST(BytesForm, ChangingUnitOrBlockSizeKeepsTheTotal) {
  BytesForm form = Bytes(UNIT_MB1048576, "10");
  // The total is taken in the old unit first and then divided by the new one: 10 x 1,048,576 =
  // 10,485,760 bytes, and 10,485,760 / 512 = 20480 blocks.
  BytesFormChooseUnit(&form, UNIT_BLOCKS);
  EXPECT_STREQ(form.count, "20480");
  EXPECT_TRUE(BytesFormBlockSizesEnabled(form));
  // With blocks as the unit, a new block size rewrites the count as well: 10,485,760 / 4096 =
  // 2560.
  BytesFormChooseBlockSize(&form, 6);  // 4096
  EXPECT_STREQ(form.count, "2560");
  BytesFormChooseUnit(&form, UNIT_KB1000);
  EXPECT_STREQ(form.count, "10485.76");
  EXPECT_FALSE(BytesFormBlockSizesEnabled(form));
  EXPECT_STREQ(BytesFormTotal(form).text, "10,485,760");
  BytesFormChooseUnit(&form, UNIT_MB1000000);
  EXPECT_STREQ(form.count, "10.48576");
  BytesFormChooseUnit(&form, UNIT_BYTES);
  EXPECT_STREQ(form.count, "10485760");
  // An odd total through a unit that does not divide it comes back whole.
  form = Bytes(UNIT_BYTES, "2147483646");
  // 2147483646 / 1024 is 2097151.998046875. The count has to keep all nine decimals, or the way
  // back to bytes would miss the total.
  BytesFormChooseUnit(&form, UNIT_KB1024);
  BytesFormChooseUnit(&form, UNIT_BYTES);
  EXPECT_STREQ(form.count, "2147483646");
  // No total: the count becomes 0.
  form = Bytes(UNIT_MB1048576, "");
  BytesFormChooseUnit(&form, UNIT_BLOCKS);
  EXPECT_STREQ(form.count, "0");
}

// Counts whose totals need more than a double's 53 bits, fractions that
// end far behind the point, exponents and rounding: against the exact
// totals.
TEST(BytesForm, ExtremeCountsAreExact) {
  // The long fractions are chosen to land on 2^64 - 1. 17592186044416 is 2^44, and the count in
  // its row lies 2^-20 below it, so times 2^20 it is one byte short of 2^64. The row in blocks of
  // 4096 does the same from 2^52, less 1/4096.
  struct Case {
    uint32_t unit;
    const char* count;
    uint32_t sectorBytes;
    const char* text;
  } cases[] = {
      {UNIT_BYTES, "18446744073709551615", 512, "18,446,744,073,709,551,615"},
      {UNIT_BYTES, "18446744073709551616", 512, "N/A"},
      {UNIT_BYTES, "9007199254740993", 512, "9,007,199,254,740,993"},  // 2^53 + 1
      {UNIT_MB1048576, "17592186044415.99999904632568359375", 512, "18,446,744,073,709,551,615"},
      {UNIT_MB1048576, "17592186044416", 512, "N/A"},
      {UNIT_KB1000, "26843545331564.544", 512, "26,843,545,331,564,544"},
      {UNIT_BLOCKS, "4503599627370495.999755859375", 4096, "18,446,744,073,709,551,615"},
      {UNIT_BLOCKS, "288230376151711744", 64, "N/A"},
      {UNIT_BYTES, "00000000000000000000000000000000000000001", 512, "1"},
      {UNIT_BYTES, "1.5", 512, "2"},  // half up
      {UNIT_BYTES, "2.5", 512, "3"},
      {UNIT_KB1024, "0.00048828125", 512, "1"},   // half a byte
      {UNIT_KB1024, "0.000488281249", 512, ""},   // just under it
      {UNIT_BYTES, "1e3", 512, "1,000"},
      {UNIT_MB1000000, "1.5e-3", 512, "1,500"},
      {UNIT_BYTES, "1e19", 512, "10,000,000,000,000,000,000"},
      {UNIT_BYTES, "1e20", 512, "N/A"},
      {UNIT_BYTES, "1e-50", 512, ""},
      {UNIT_MB1048576, "+2 MB", 512, "2,097,152"},  // what follows the number is passed over
      {UNIT_MB1048576, "1e999999999999", 512, "N/A"},
  };
  for (const Case& c : cases) {
    FormTotal total = BytesFormTotal(Bytes(c.unit, c.count, c.sectorBytes));
    EXPECT_STREQ(total.text, c.text) << c.unit << " " << c.count;
  }
}

// Every change of unit or block size, twice over, keeps every total of a
// set at the edges exactly, and the count it writes fits its field.
TEST(BytesForm, EveryUnitChangeKeepsExtremeTotals) {
  const uint64_t totals[] = {1,
                             3,
                             2147483646,
                             4294967297,
                             9007199254740993ull,
                             26843545331564544ull,
                             10000000000000000007ull,
                             UINT64_MAX - 1,
                             UINT64_MAX};
  // Changes are numbered in one run, the units first and the block sizes after them, so that two
  // loops cover every ordered pair, the same change twice included.
  constexpr int CHANGES = SIZE_UNIT_COUNT + BLOCK_SIZE_COUNT;
  auto change = [](BytesForm* form, int which) {
    if (which < SIZE_UNIT_COUNT) {
      BytesFormChooseUnit(form, static_cast<uint32_t>(which));
    } else {
      // A block size may be chosen while another unit is active. The total must stay then too, and
      // a later change to blocks has to count in the new size.
      BytesFormChooseBlockSize(form, which - SIZE_UNIT_COUNT);
    }
  };
  for (uint64_t total : totals) {
    for (int first = 0; first < CHANGES; first++) {
      for (int second = 0; second < CHANGES; second++) {
        // Each pair starts from a fresh form in bytes, where the count is the total's own digits,
        // so an error cannot carry over into the next pair.
        BytesForm form = Bytes(UNIT_BYTES, std::to_string(total).c_str());
        change(&form, first);
        change(&form, second);
        SCOPED_TRACE(std::to_string(total) + " after changes " + std::to_string(first) + ", " +
                     std::to_string(second) + ": " + form.count);
        // A field holds at most FIELD_TEXT_SIZE - 1 characters before its terminator. A count that
        // stays below even that cannot have been cut off at the end.
        EXPECT_LT(strlen(form.count), FIELD_TEXT_SIZE - 1);
        EXPECT_EQ(BytesFormTotal(form).bytes, total);
      }
    }
  }
}

TEST(BytesForm, ActivationAndAccept) {
  // In order: image size, block size, bad sector type and sectors per track. The last is given a
  // value so that the end of the test can show that this form leaves it alone.
  SharedSizes shared{0, 1024, BAD_RK07, 22};
  BytesForm form = Bytes(UNIT_BLOCKS, "100", 512);  // 51,200 bytes
  BytesFormActivate(&form, shared);
  EXPECT_EQ(form.sectorBytes, 1024u);
  EXPECT_STREQ(form.count, "50");  // the total stays
  EXPECT_EQ(form.badOption, BAD_RK07);
  shared.badSectorType = BAD_RM80;  // not offered here: the option stays
  shared.sectorBytes = 3000;        // no such size: 512
  // Falling back to 512 converts the count as well, so the total is still 51,200 bytes when it is
  // accepted below.
  BytesFormActivate(&form, shared);
  EXPECT_EQ(form.badOption, BAD_RK07);
  EXPECT_EQ(form.sectorBytes, 512u);
  form.badOption = BAD_RL01;
  BytesFormAccept(form, &shared);
  EXPECT_EQ(shared.imageSize, 51200u);
  EXPECT_EQ(shared.sectorBytes, 512u);
  EXPECT_EQ(shared.badSectorType, BAD_RL01);
  EXPECT_EQ(shared.trackSectors, 22u);  // never changed here
}

// The fields are texts, as typed, so the cases can hold words, blanks and numbers too large for
// any integer type.
GeometryForm Geometry(const char* heads, const char* sectors, const char* cylinders, uint32_t sectorBytes = 512) {
  GeometryForm form = NewGeometryForm();
  form.sectorBytes = sectorBytes;
  CopyText(form.fields[FIELD_HEADS], FIELD_TEXT_SIZE, heads);
  CopyText(form.fields[FIELD_SECTORS], FIELD_TEXT_SIZE, sectors);
  CopyText(form.fields[FIELD_CYLINDERS], FIELD_TEXT_SIZE, cylinders);
  return form;
}

TEST(GeometryForm, TotalsScrollBarsAndAccept) {
  struct Case {
    const char* fields[3];
    uint32_t sectorBytes;
    const char* text;
    bool accept;
    const char* bars;  // per field: E enabled at the value, D disabled, - left as it is
  } cases[] = {
      {{"2", "20", "512"}, 512, "10,485,760", true, "EEE"},
      {{"2", "20", "3000"}, 512, "61,440,000", true, "EED"},  // past the bar's 2048
      {{"256", "256", "2048"}, 4096, "549,755,813,888", false, "EEE"},  // 2^39
      {{"16", "64", "8192"}, 512, "4,294,967,296", true, "EED"},    // 2^32: the largest accepted
      {{"32", "64", "8192"}, 512, "8,589,934,592", false, "EED"},
      {{"x", "20", "512"}, 512, "0", false, "-EE"},
      {{"0", "20", "512"}, 512, "0", false, "-EE"},  // a bar moved to 0 stays usable,
      {{"2", "", "512"}, 512, "0", false, "E-E"},
      {{"2", "1.5", "512"}, 512, "0", false, "E-E"},
      {{" 2 ", "20", "512"}, 512, "10,485,760", true, "EEE"},
      {{"4294967296", "4294967296", "4294967296"}, 512, "N/A", false, "DDD"},  // beyond 64 bits
      {{"99999999999999999999", "1", "1"}, 512, "N/A", false, "DEE"},          // a field beyond them
      {{"99999999999999999999", "0", "1"}, 512, "0", false, "D-E"},            // times 0
  };
  // A field that is not a whole number counts as 0, and so does "1.5", which the bytes form would
  // take. A product of 0 shows "0" here, not "N/A". The largest total accepted is again 2^32: 16 x
  // 64 x 8192 x 512 = 2^(4 + 6 + 13 + 9).
  for (const Case& c : cases) {
    GeometryTotal total = GeometryFormTotal(Geometry(c.fields[0], c.fields[1], c.fields[2], c.sectorBytes));
    SCOPED_TRACE(std::string(c.fields[0]) + " " + c.fields[1] + " " + c.fields[2]);
    EXPECT_STREQ(total.total.text, c.text);
    EXPECT_EQ(total.total.acceptEnabled, c.accept);
    for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) {
      EXPECT_EQ(total.scrollSet[i], c.bars[i] != '-') << i;
      // Where scrollSet is false the form leaves the bar as it stands, so scrollEnabled says
      // nothing and is not compared.
      if (total.scrollSet[i]) {
        EXPECT_EQ(total.scrollEnabled[i], c.bars[i] == 'E') << i;
      }
    }
  }
  EXPECT_EQ(GeometryFormTotal(Geometry("2", "20", "512")).scrollValue[FIELD_CYLINDERS], 512u);
}

// Totals at the edge of 64 bits, against the exact product: every total
// the form shows is whole, and one past 64 bits is "N/A".
TEST(GeometryForm, ExtremeTotalsAreExact) {
  // Overflow must be found at each factor, the block size included: 4294967295 x 4294967297 is
  // 2^64 - 1 and still fits, but times 64 it does not. 3 x 5 x 300239975158033 is 2^52 - 1, so
  // times 4096 it ends 4096 bytes below 2^64.
  struct Case {
    const char* fields[3];
    uint32_t sectorBytes;
    const char* text;
  } cases[] = {
      {{"256", "256", "99999999"}, 4096, "26,843,545,331,564,544"},
      {{"1", "1", "288230376151711743"}, 64, "18,446,744,073,709,551,552"},  // (2^64 - 1) / 64 cylinders
      {{"1", "1", "288230376151711744"}, 64, "N/A"},                          // 2^64
      {{"4294967295", "4294967297", "1"}, 64, "N/A"},
      {{"1", "1", "4503599627370495"}, 4096, "18,446,744,073,709,547,520"},
      {{"3", "5", "300239975158033"}, 4096, "18,446,744,073,709,547,520"},
      {{"1", "1", "18446744073709551615"}, 64, "N/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields[0]) + " " + c.fields[1] + " " + c.fields[2]);
    FormTotal total = GeometryFormTotal(Geometry(c.fields[0], c.fields[1], c.fields[2], c.sectorBytes)).total;
    EXPECT_STREQ(total.text, c.text);
    unsigned __int128 exact = c.sectorBytes;
    // std::stoull throws on a number beyond 64 bits, so every field in this table must fit. The
    // products here stay far below 128 bits; the largest is about 2^70.
    for (const char* field : c.fields) exact *= std::stoull(field);
    // A total shown as "N/A" carries 0 bytes, not a wrapped product.
    EXPECT_EQ(total.bytes, exact > UINT64_MAX ? 0 : static_cast<uint64_t>(exact));
    EXPECT_FALSE(total.acceptEnabled);
  }
}

TEST(GeometryForm, AcceptHandsOnTheGeometry) {
  SharedSizes shared{0, 512, BAD_NONE, 0};
  GeometryForm form = NewGeometryForm();
  GeometryFormActivate(&form, SharedSizes{0, 2048, BAD_RM80, 0});
  EXPECT_EQ(form.sectorBytes, 2048u);
  EXPECT_EQ(form.badOption, BAD_RM80);
  // This replaces the activated form, so the block size is 512 again and the bad sector option has
  // to be set anew.
  form = Geometry("14", "31", "561");
  form.badOption = BAD_RM80;
  BytesForm bytes = NewBytesForm();
  // Accept also fills the bytes form, so that both forms describe the same image: 14 x 31 x 561 =
  // 243474 blocks, and times 512 that is 124,658,688 bytes. The sectors field becomes the shared
  // sectors per track.
  GeometryFormAccept(form, &shared, &bytes);
  EXPECT_EQ(shared.imageSize, 14ull * 31 * 561 * 512);
  EXPECT_EQ(shared.trackSectors, 31u);
  EXPECT_EQ(shared.badSectorType, BAD_RM80);
  EXPECT_EQ(bytes.unit, UNIT_BLOCKS);
  EXPECT_EQ(bytes.sectorBytes, 512u);
  EXPECT_STREQ(bytes.count, "243474");  // heads x sectors x cylinders
  EXPECT_EQ(BytesFormTotal(bytes).bytes, shared.imageSize);
}

}  // namespace
