// CONTAINR.CNF text of any kind through the drive type reader. Beyond the
// sanitizers:
// - a listed type's size is its line's own: worked out here again from the
//   items, in 128 bits, a size the forms accept (at most 4 GB, the 2 GB of
//   an image among them) must be exactly that, and a larger one must never
//   wrap into that range; a complete geometry gives 512 x heads x sectors x
//   cylinders;
// - the line kept for Accept reads back to the same type, and Accept fills
//   both size forms with that size;
// - reading the same text twice lists the same types.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "volmake/drivetypes.h"
#include "volmake/sizes.h"

namespace {

using Wide = unsigned __int128;
// Far above every size the reader can show, and far below overflow.
constexpr Wide CAP = Wide{1} << 100;

Wide Capped(Wide value) { return value > CAP ? CAP : value; }
// Two capped values' product, capped: it never wraps.
Wide Times(Wide a, Wide b) { return a != 0 && b > CAP / a ? CAP : a * b; }

Wide LeadingDigits(const std::string& value) {
  Wide n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    n = Capped(n * 10 + static_cast<unsigned>(c - '0'));
  }
  return n;
}

// The size the items of a prepared line give.
Wide LineSize(const std::string& line) {
  Wide size = 0, heads = 0, sectors = 0, cylinders = 0;
  size_t at = 0;
  for (;;) {
    size_t equals = line.find('=', at);
    if (equals == std::string::npos) break;
    size_t keyStart = line.find_first_not_of(' ', at);
    size_t keyEnd = equals;
    while (keyEnd > keyStart && line[keyEnd - 1] == ' ') keyEnd--;
    std::string key = line.substr(keyStart, keyEnd - keyStart);
    for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string value;
    size_t start = equals + 1;
    if (start < line.size() && line[start] == '"') {
      size_t close = line.find('"', start + 1);
      value = line.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
      at = close == std::string::npos ? line.size() : close + 1;
    } else {
      size_t blank = line.find(' ', start);
      value = line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
      at = blank == std::string::npos ? line.size() : blank;
    }
    Wide n = LeadingDigits(value);
    if (key == "BYTES") size = n;
    if (key == "BLOCKS") size = Times(n, 512);
    if (key == "KBYTES") size = Times(n, 1024);
    if (key == "MBYTES") size = Times(n, 1048576);
    if (key == "HEADS") heads = n;
    if (key == "SECTORS") sectors = n;
    if (key == "TRACKS" || key == "CYLINDERS") cylinders = n;
  }
  if (heads && sectors && cylinders) return Times(Times(Times(512, heads), sectors), cylinders);
  return size;
}

std::vector<DriveTypeEntry> Read(const uint8_t* data, size_t size) {
  std::vector<DriveTypeEntry> entries;
  // fmemopen refuses an empty buffer: an empty file lists nothing.
  if (size == 0) return entries;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) abort();
  if (!ReadDriveTypes(file, &entries)) abort();
  fclose(file);
  return entries;
}

bool Same(const DriveTypeEntry& a, const DriveTypeEntry& b) {
  return strcmp(a.display, b.display) == 0 && a.size == b.size && a.sectors == b.sectors &&
         a.badType == b.badType && strcmp(a.line, b.line) == 0;
}

void Check(const DriveTypeEntry& entry) {
  if (strlen(entry.display) != DRIVE_DISPLAY_WIDTH) abort();
  if (entry.size == 0) abort();
  Wide own = LineSize(entry.line);
  if (own <= MAX_FORM_TOTAL ? entry.size != own : entry.size <= MAX_FORM_TOTAL) abort();

  DriveTypeLine again = ParseDriveTypeLine(entry.line);
  uint64_t sectors = again.sectors > UINT32_MAX ? UINT32_MAX : again.sectors;  // the entry keeps 32 bits
  if (again.size != entry.size || sectors != entry.sectors || again.badType != entry.badType) abort();
  if (again.badType > BAD_RM80) abort();
  if (again.heads && again.sectors && again.cylinders) {
    // Past 64 bits (or a factor past them): too large to count.
    Wide geometry = again.heads == DRIVE_SIZE_TOO_LARGE || again.sectors == DRIVE_SIZE_TOO_LARGE ||
                            again.cylinders == DRIVE_SIZE_TOO_LARGE
                        ? CAP
                        : Times(Times(Times(512, again.heads), again.sectors), again.cylinders);
    if (entry.size != (geometry >= DRIVE_SIZE_TOO_LARGE ? DRIVE_SIZE_TOO_LARGE : static_cast<uint64_t>(geometry))) {
      abort();
    }
  }

  if (entry.size > MAX_FORM_TOTAL) return;
  SharedSizes shared{0, 512, BAD_NONE, 0};
  GeometryForm geometry = NewGeometryForm();
  BytesForm bytes = NewBytesForm();
  AcceptDriveType(entry, &shared, &geometry, &bytes);
  if (shared.imageSize != entry.size || shared.badSectorType != again.badType) abort();
  if (BytesFormTotal(bytes).bytes != entry.size) abort();
  uint64_t geometryTotal = GeometryFormTotal(geometry).total.bytes;
  if (geometryTotal != 0 && geometryTotal != entry.size) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<DriveTypeEntry> first = Read(data, size);
  std::vector<DriveTypeEntry> second = Read(data, size);
  if (first.size() != second.size()) abort();
  for (size_t i = 0; i < first.size(); i++) {
    if (!Same(first[i], second[i])) abort();
    Check(first[i]);
  }
  return 0;
}
