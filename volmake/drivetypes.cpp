/*
 * Turns text lines of KEY=VALUE items into list entries and fills the size forms from a chosen
 * entry. ReadDriveTypes prepares, parses and stores one line at a time; parsing goes through
 * DRIVE_KEYS, whose functions each set at most one field of a zeroed DriveTypeLine. An entry keeps
 * its prepared line, and AcceptDriveType parses that again for the heads and cylinders the entry
 * lacks. Numbers stop at DRIVE_SIZE_TOO_LARGE instead of wrapping.
 */
#include "volmake/drivetypes.h"

#include <cstdio>
#include <cstring>

#include "console/gui/guitext.h"
#include "core/util/namedrow.h"
#include "core/util/strings.h"

namespace {

// The leading decimal number of a value, 0 when there is none.
uint64_t LeadingNumber(const char* value) {
  uint64_t n = 0;
  for (const char* p = value; *p >= '0' && *p <= '9'; p++) {
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, static_cast<uint64_t>(*p - '0'), &n)) {
      return DRIVE_SIZE_TOO_LARGE;
    }
  }
  return n;
}

uint64_t Times(uint64_t value, uint64_t factor) {
  uint64_t product;
  // Tested before multiplying so that the marker survives even a factor of 0, which would
  // otherwise turn it into "no size".
  if (value == DRIVE_SIZE_TOO_LARGE || factor == DRIVE_SIZE_TOO_LARGE) return DRIVE_SIZE_TOO_LARGE;
  return __builtin_mul_overflow(value, factor, &product) ? DRIVE_SIZE_TOO_LARGE : product;
}

void TakeDrive(DriveTypeLine* line, const char* value) { CopyText(line->drive, sizeof line->drive, value); }
void TakeComment(DriveTypeLine* line, const char* value) { CopyText(line->comment, sizeof line->comment, value); }
void TakeBad(DriveTypeLine* line, const char* value) {
  // The spellings are exact: "rk07" names nothing.
  static const char* const names[] = {"NONE", "RL01", "RL02", "RK06", "RK07", "RM80"};
  // The index found is stored as the type, so the names must stay in the order of the
  // BadSectorType values.
  for (uint32_t type = 0; type < sizeof names / sizeof names[0]; type++) {
    if (strcmp(value, names[type]) == 0) line->badType = type;
  }
}
void TakeBytes(DriveTypeLine* line, const char* value) { line->size = LeadingNumber(value); }
void TakeBlocks(DriveTypeLine* line, const char* value) { line->size = Times(LeadingNumber(value), 512); }
void TakeKBytes(DriveTypeLine* line, const char* value) { line->size = Times(LeadingNumber(value), 1024); }
void TakeMBytes(DriveTypeLine* line, const char* value) { line->size = Times(LeadingNumber(value), 1048576); }
void TakeHeads(DriveTypeLine* line, const char* value) { line->heads = LeadingNumber(value); }
void TakeSectors(DriveTypeLine* line, const char* value) { line->sectors = LeadingNumber(value); }
void TakeCylinders(DriveTypeLine* line, const char* value) { line->cylinders = LeadingNumber(value); }

struct DriveKey {
  const char* name;
  void (*take)(DriveTypeLine* line, const char* value);
};

// The null row marks the end, as the lookup is given no count. TRACKS and CYLINDERS set the same
// field, so the later one on a line wins.
const DriveKey DRIVE_KEYS[] = {
    {"DRIVE", TakeDrive},     {"COMMENT", TakeComment}, {"BAD", TakeBad},
    {"BYTES", TakeBytes},     {"BLOCKS", TakeBlocks},   {"KBYTES", TakeKBytes},
    {"MBYTES", TakeMBytes},   {"HEADS", TakeHeads},     {"SECTORS", TakeSectors},
    {"TRACKS", TakeCylinders}, {"CYLINDERS", TakeCylinders}, {nullptr, nullptr},
};

}  // namespace

void PrepareDriveTypeLine(char* line) {
  char* remark = strchr(line, ';');
  if (remark) *remark = 0;
  for (char* p = line; *p; p++) {
    // The parser knows only the space as a separator. A '\r' left at the end would also spoil an
    // exact match such as BAD=RL02.
    if (*p == ',' || *p == '\t' || *p == '\r' || *p == '\n') *p = ' ';
  }
  TrimBlanks(line);
}

DriveTypeLine ParseDriveTypeLine(const char* line) {
  DriveTypeLine parsed{};
  const char* p = line;
  for (;;) {
    const char* equals = strchr(p, '=');
    if (!equals) break;
    while (*p == ' ') p++;
    char key[32];
    // Everything up to the '=' is the key, so a stray word joins it: "OLD HEADS=2" looks up "OLD
    // HEADS" and sets nothing.
    size_t keyLength = static_cast<size_t>(equals - p);
    while (keyLength > 0 && p[keyLength - 1] == ' ') keyLength--;
    CopyText(key, keyLength + 1 < sizeof key ? keyLength + 1 : sizeof key, p);
    const char* v = equals + 1;
    const char* end;
    char value[DRIVE_LINE_SIZE];
    // The quote must follow the '=' directly. With a blank there the value is empty, and the text
    // after it becomes part of the next key.
    if (*v == '"') {
      v++;
      end = FindCharOrEnd(v, '"');
      // Steps over the closing quote; an unclosed value runs to the end of the line and ends the
      // loop.
      p = *end ? end + 1 : end;
    } else {
      end = FindCharOrEnd(v, ' ');
      p = end;
    }
    size_t valueLength = static_cast<size_t>(end - v);
    CopyText(value, valueLength + 1 < sizeof value ? valueLength + 1 : sizeof value, v);
    // A key longer than any known one matches none.
    const DriveKey* row = keyLength < sizeof key ? FindNamedRow(key, DRIVE_KEYS) : nullptr;
    if (row && row->take) row->take(&parsed, value);
  }
  // Done after all items, so their order does not matter. HEADS=2 SECTORS=20 CYLINDERS=512 gives
  // 512 x 2 x 20 x 512 = 10,485,760 bytes. If one of the three is missing or 0, the size from
  // BYTES or its relatives stands.
  if (parsed.heads && parsed.sectors && parsed.cylinders) {
    parsed.size = Times(Times(Times(512, parsed.heads), parsed.sectors), parsed.cylinders);
  }
  return parsed;
}

DriveTypeEntry MakeDriveTypeEntry(const char* preparedLine, const DriveTypeLine& parsed) {
  DriveTypeEntry entry{};
  // The name left-aligned in at least five columns, then the comment; the
  // whole padded or cut to the list's width.
  char text[DRIVE_NAME_SIZE + DRIVE_COMMENT_SIZE + 8];
  snprintf(text, sizeof text, "%-5s%s", parsed.drive, parsed.comment);
  // The width in the format must equal DRIVE_DISPLAY_WIDTH, which sizes the buffer.
  snprintf(entry.display, sizeof entry.display, "%-100.100s", text);
  entry.size = parsed.size;
  // The sectors value matters only to a size the forms accept, where it
  // is far below 2^32.
  entry.sectors = parsed.sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(parsed.sectors);
  entry.badType = parsed.badType;
  CopyText(entry.line, sizeof entry.line, preparedLine);
  return entry;
}

void FormatDriveSize(uint64_t size, char* out, size_t outSize) {
  if (size == 0 || size == DRIVE_SIZE_TOO_LARGE) {
    CopyText(out, outSize, "N/A");
  } else {
    FormatThousands(size, true, out, outSize);
  }
}

bool ReadDriveTypes(FILE* file, std::vector<DriveTypeEntry>* entries) {
  char line[DRIVE_LINE_SIZE];
  bool atLineStart = true;
  while (fgets(line, sizeof line, file)) {
    size_t n = strlen(line);
    bool complete = n > 0 && line[n - 1] == '\n';
    bool lineStart = atLineStart;
    atLineStart = complete;
    // The rest of an overlong line was cut with its first part.
    if (!lineStart) continue;
    // Drains the overlong line so that the next fgets begins on a fresh one. A last line without a
    // newline also comes here, meets EOF at once and is still parsed.
    if (!complete) {
      int c;
      while ((c = fgetc(file)) != EOF && c != '\n') {
      }
      atLineStart = true;
    }
    PrepareDriveTypeLine(line);
    DriveTypeLine parsed = ParseDriveTypeLine(line);
    // Blank lines and pure remarks drop out here too. A size past 64 bits is not 0, so it stays
    // listed.
    if (parsed.size == 0) continue;
    entries->push_back(MakeDriveTypeEntry(line, parsed));
  }
  return !ferror(file);
}

void AcceptDriveType(const DriveTypeEntry& entry, SharedSizes* shared, GeometryForm* geometry, BytesForm* bytes) {
  TakeDriveType(entry, shared);
  shared->imageSize = entry.size;
  DriveTypeLine line = ParseDriveTypeLine(entry.line);
  shared->badSectorType = line.badType;
  shared->trackSectors = entry.sectors;
  geometry->badOption = line.badType;
  // The order must match the geometry form's field indexes. A line without geometry puts "0" in
  // the fields.
  const uint64_t values[GEOMETRY_FIELD_COUNT] = {line.heads, line.sectors, line.cylinders};
  for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) {
    snprintf(geometry->fields[i], sizeof geometry->fields[i], "%llu", static_cast<unsigned long long>(values[i]));
  }
  // 409,600 bytes become 800 blocks; 1,000 bytes do not divide by 512 and stay a byte count, with
  // sectorBytes left as it was.
  bool blocks = entry.size % 512 == 0;
  bytes->unit = blocks ? UNIT_BLOCKS : UNIT_BYTES;
  if (blocks) bytes->sectorBytes = 512;
  snprintf(bytes->count, sizeof bytes->count, "%llu",
           static_cast<unsigned long long>(blocks ? entry.size / 512 : entry.size));
}
