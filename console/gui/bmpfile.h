// Checks of a BMP picture file (the splash picture) before any of its fields
// is used: every offset and size must lie inside the file.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BMP_INFO_HEADER_SIZE = 40;

constexpr char BMP_READ_ERROR[] = "File read error";
constexpr char BMP_INVALID[] = "Invalid BMP graphic file";
constexpr char BMP_UNSUPPORTED[] = "Unsupported BMP graphic format";

// The file header against the file's real size: null when usable, with
// *bufferSize the bytes that follow the file header (the header's file
// size less 14); else the message. A file size field beyond the file's end
// is a read error (the read would come short).
const char* CheckBmpFileHeader(const uint8_t header[BMP_FILE_HEADER_SIZE], uint64_t fileSize,
                               uint32_t* bufferSize);

// Where the parts of a checked picture lie in the buffer (the file without
// its file header).
struct BmpLayout {
  int32_t width;
  int32_t height;         // absolute value
  uint16_t bitCount;
  uint32_t colours;       // entries of the colour table (and of the palette)
  uint32_t colourTable;   // offset of the colour table: 40
  uint32_t bits;          // offset of the pixel bits
};

// The info header and the layout against the buffer's size: null when
// usable; else the message.
const char* CheckBmpInfo(const uint8_t* buffer, uint32_t size, uint32_t bitsOffsetInFile, BmpLayout* layout);

// The header's field of the bits' offset (from the file start).
uint32_t BmpBitsOffset(const uint8_t header[BMP_FILE_HEADER_SIZE]);
