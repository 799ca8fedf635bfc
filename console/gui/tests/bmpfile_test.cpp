// The splash picture's checks: every field against the file's size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/gui/bmpfile.h"

namespace {

// Writes the lowest byte first, as BMP fields are stored: 40 becomes 28 00 00 00 in hexadecimal.
// The offset counts from the start of the file.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A whole BMP file: width x height, bitCount, colours in the table.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bitCount, uint32_t colours) {
  // Rows are padded to whole 4-byte units: 33 pixels of 8 bits are 264 bits, which round up to 9
  // units or 36 bytes.
  uint32_t row = (static_cast<uint32_t>(width) * bitCount + 31) / 32 * 4;
  uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  uint32_t bits = 14 + 40 + colours * 4;
  std::vector<uint8_t> b(bits + row * rows);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, bits);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, bitCount);
  // Zero colours used means the full table for the bit depth, so the 8-bit picture has to be read
  // as having 256 colours.
  Put32(b, 46, bitCount <= 8 ? 0 : colours);
  return b;
}

// Runs both checks as the splash does; null when usable.
const char* Check(const std::vector<uint8_t>& file, BmpLayout* layout = nullptr) {
  BmpLayout local;
  uint32_t size = 0;
  const char* error = CheckBmpFileHeader(file.data(), file.size(), &size);
  if (error) return error;
  // The info header starts 14 bytes into the file, after the file header. The offsets in the
  // layout count from there, which is why the colour table is expected at 40 and not at 54.
  return CheckBmpInfo(file.data() + 14, size, BmpBitsOffset(file.data()), layout ? layout : &local);
}

}  // namespace

TEST(BmpFile, UsablePictures) {
  BmpLayout layout;
  EXPECT_EQ(Check(Bmp(33, 20, 8, 256), &layout), nullptr);
  EXPECT_EQ(layout.colours, 256u);
  EXPECT_EQ(layout.colourTable, 40u);
  EXPECT_EQ(layout.bits, 40u + 1024u);
  EXPECT_EQ(Check(Bmp(10, -7, 24, 0), &layout), nullptr);  // top-down, no palette
  EXPECT_EQ(layout.colours, 0u);
  EXPECT_EQ(layout.height, 7);
  EXPECT_EQ(Check(Bmp(9, 9, 1, 2), &layout), nullptr);
}

TEST(BmpFile, RefusedPictures) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, std::vector<uint8_t> file, const char* message) {
    cases.push_back(Case{what, std::move(file), message});
  };
  // The cases below each spoil a copy of this picture: 1078 bytes of headers and colour table,
  // then 256 bytes of pixels, 1334 in all.
  std::vector<uint8_t> good = Bmp(16, 16, 8, 256);

  auto core = good;
  Put32(core, 14, 12);
  add("core header", core, BMP_UNSUPPORTED);
  auto magic = good;
  magic[1] = 'X';
  add("not BM", magic, BMP_INVALID);
  auto longer = good;
  Put32(longer, 2, static_cast<uint32_t>(good.size() + 1));
  add("file size past the end", longer, BMP_READ_ERROR);
  auto huge = good;
  Put32(huge, 2, 0xFFFFFFFF);
  add("file size 4 GB", huge, BMP_READ_ERROR);
  auto tiny = good;
  Put32(tiny, 2, 16);
  add("no room for the info header", tiny, BMP_INVALID);
  auto cut = good;
  Put32(cut, 2, 14 + 30);
  add("info header cut", cut, BMP_INVALID);
  auto bitsPast = good;
  Put32(bitsPast, 10, static_cast<uint32_t>(good.size() + 10));
  add("bits past the end", bitsPast, BMP_INVALID);
  auto bitsInTable = good;
  Put32(bitsInTable, 10, 14 + 40 + 100);
  add("bits inside the colour table", bitsInTable, BMP_INVALID);
  auto wide = good;
  // In 32 bits this row size would wrap: 0x7FFFFFFF * 8 + 31 leaves 23, which makes a row of 0
  // bytes that seems to fit.
  Put32(wide, 18, 0x7FFFFFFF);
  add("width beyond the bits", wide, BMP_INVALID);
  auto tall = good;
  // This height has no positive counterpart in 32 bits, so it cannot simply be negated like other
  // top-down heights.
  Put32(tall, 22, 0x80000000);
  add("height -2^31", tall, BMP_INVALID);
  auto zero = good;
  Put32(zero, 18, 0);
  add("width 0", zero, BMP_INVALID);
  auto colours = good;
  // Four bytes for each of these colours make exactly 2^32, which would wrap to an empty table in
  // 32 bits.
  Put32(colours, 46, 0x40000000);
  add("colours past the end", colours, BMP_INVALID);
  auto bits = good;
  Put16(bits, 28, 7);
  add("7 bits a pixel", bits, BMP_INVALID);
  auto rle = good;
  Put32(rle, 30, 1);
  Put32(rle, 34, 100000);
  add("RLE data past the end", rle, BMP_INVALID);
  auto jpeg = good;
  Put32(jpeg, 30, 4);
  add("JPEG inside", jpeg, BMP_UNSUPPORTED);

  // EXPECT_STREQ also accepts null, so a picture wrongly found usable fails its case without
  // crashing the test.
  for (const Case& c : cases) EXPECT_STREQ(Check(c.file), c.message) << c.what;
}
