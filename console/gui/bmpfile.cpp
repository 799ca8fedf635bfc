/*
 * Validates a BMP picture in two stages, so that a caller can size its buffer before reading the
 * rest of the file. The file header check yields the buffer size; the info header check then works
 * on that buffer and fills the layout. Offsets in the file count from its start, those in the
 * layout from the end of the file header, 14 bytes later.
 */
#include "console/gui/bmpfile.h"

#include <cstdlib>

namespace {

// Builds the value byte by byte, lowest first, so p needs no alignment. Each byte is widened to
// unsigned before the shift.
uint32_t Long(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t BI_RGB_ = 0, BI_RLE8_ = 1, BI_RLE4_ = 2, BI_BITFIELDS_ = 3;

}  // namespace

uint32_t BmpBitsOffset(const uint8_t header[BMP_FILE_HEADER_SIZE]) { return Long(header + 10); }

const char* CheckBmpFileHeader(const uint8_t header[BMP_FILE_HEADER_SIZE], uint64_t fileSize,
                               uint32_t* bufferSize) {
  if (header[0] != 'B' || header[1] != 'M') return BMP_INVALID;
  uint32_t declared = Long(header + 2);
  if (declared > fileSize) return BMP_READ_ERROR;
  if (declared < BMP_FILE_HEADER_SIZE + 4) return BMP_INVALID;  // no room for the info header's size
  *bufferSize = declared - static_cast<uint32_t>(BMP_FILE_HEADER_SIZE);
  return nullptr;
}

const char* CheckBmpInfo(const uint8_t* buffer, uint32_t size, uint32_t bitsOffsetInFile, BmpLayout* layout) {
  if (size < 4) return BMP_INVALID;
  if (Long(buffer) != BMP_INFO_HEADER_SIZE) return BMP_UNSUPPORTED;
  if (size < BMP_INFO_HEADER_SIZE) return BMP_INVALID;
  int32_t width = static_cast<int32_t>(Long(buffer + 4));
  int32_t height = static_cast<int32_t>(Long(buffer + 8));
  uint16_t bitCount = Word(buffer + 14);
  uint32_t compression = Long(buffer + 16);
  uint32_t imageSize = Long(buffer + 20);
  uint32_t coloursUsed = Long(buffer + 32);
  // INT32_MIN is refused because its absolute value does not fit the layout's signed height.
  if (width <= 0 || height == 0 || height == INT32_MIN) return BMP_INVALID;
  switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return BMP_INVALID;
  }
  uint32_t masks = 0;
  switch (compression) {
    case BI_RGB_: break;
    case BI_RLE8_:
      // A negative height means rows stored top down, which is not accepted with run-length
      // compression.
      if (bitCount != 8 || height < 0) return BMP_INVALID;
      break;
    case BI_RLE4_:
      if (bitCount != 4 || height < 0) return BMP_INVALID;
      break;
    case BI_BITFIELDS_:
      if (bitCount != 16 && bitCount != 32) return BMP_INVALID;
      // Three 4-byte colour masks follow the info header here and move the colour table from 40 to
      // 52.
      masks = 12;
      break;
    default: return BMP_UNSUPPORTED;
  }
  uint64_t colours = coloursUsed;
  // Zero stands for the full palette: 8 bits per pixel give 256 entries.
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  if (bitsOffsetInFile < BMP_FILE_HEADER_SIZE) return BMP_INVALID;
  uint64_t bits = bitsOffsetInFile - BMP_FILE_HEADER_SIZE;
  // Header, masks and colour table must end before the pixels. With 256 colours that is 40 + 1024
  // = 1064, so a file offset of 1078 just fits. The 64-bit sum cannot wrap for a large colour
  // count.
  if (BMP_INFO_HEADER_SIZE + masks + colours * 4 > bits || bits > size) return BMP_INVALID;
  uint64_t rows = static_cast<uint64_t>(std::llabs(height));
  // Compressed data has no length computable from the dimensions, so the header's image size is
  // taken. Otherwise rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, rounded up to
  // 16 bytes.
  uint64_t needed = compression == BI_RLE8_ || compression == BI_RLE4_
                        ? imageSize
                        : (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4 * rows;
  // The subtraction cannot wrap, since bits was checked against size above.
  if (needed == 0 || needed > size - bits) return BMP_INVALID;
  layout->width = width;
  layout->height = static_cast<int32_t>(rows);
  layout->bitCount = bitCount;
  layout->colours = static_cast<uint32_t>(colours);
  layout->colourTable = BMP_INFO_HEADER_SIZE + masks;
  layout->bits = static_cast<uint32_t>(bits);
  return nullptr;
}
