// CONTAINR.CNF: the common drive types offered by the drive type list, one
// per line, as KEY=VALUE items:
//
//   DRIVE=RL02 COMMENT="RL02 cartridge" BAD=RL02 HEADS=2 SECTORS=20 CYLINDERS=512
//   DRIVE=RX50, BLOCKS=800      ; a remark
//
// From the first ';' on a line is a remark; every ',' counts as a blank;
// keys are matched without regard to case, a later item replaces an
// earlier one, unknown keys are passed over. A value runs to the next
// blank, or, opened by '"', to the next '"'. A line lists a drive when it
// has a size: a complete geometry (512-byte sectors) wins over BYTES,
// BLOCKS, KBYTES or MBYTES.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "volmake/sizes.h"

constexpr size_t DRIVE_NAME_SIZE = 64;
constexpr size_t DRIVE_COMMENT_SIZE = 128;
constexpr size_t DRIVE_LINE_SIZE = 1024;
constexpr size_t DRIVE_DISPLAY_WIDTH = 100;

// A size past 64 bits counts as DRIVE_SIZE_TOO_LARGE, which the list shows
// as "N/A".
constexpr uint64_t DRIVE_SIZE_TOO_LARGE = UINT64_MAX;

struct DriveTypeLine {
  uint32_t badType;  // BadSectorType; BAD values other than the six names leave it
  uint64_t size;     // bytes; 0 when the line gives none
  uint64_t heads, sectors, cylinders;  // DRIVE_SIZE_TOO_LARGE past 64 bits
  char drive[DRIVE_NAME_SIZE];
  char comment[DRIVE_COMMENT_SIZE];
};

// Cuts the remark, turns commas into blanks and trims the line, in place.
void PrepareDriveTypeLine(char* line);
// The items of a prepared line.
DriveTypeLine ParseDriveTypeLine(const char* line);

// One listed drive type: its text in the list (the name in five columns,
// then the comment, in 100 columns), and the line it came from, read again
// when it is accepted.
struct DriveTypeEntry {
  char display[DRIVE_DISPLAY_WIDTH + 1];
  uint64_t size;
  uint32_t sectors;
  uint32_t badType;
  char line[DRIVE_LINE_SIZE];
};

DriveTypeEntry MakeDriveTypeEntry(const char* preparedLine, const DriveTypeLine& parsed);

// Reads every line of the file and lists those with a size. Lines longer
// than DRIVE_LINE_SIZE are read whole and their items cut there. False when
// a read fails (what was read before stays listed).
bool ReadDriveTypes(FILE* file, std::vector<DriveTypeEntry>* entries);

// The list's total for a size: "N/A" for none or one past 64 bits, else
// "#,###".
void FormatDriveSize(uint64_t size, char* out, size_t outSize);

// The selected type, taken by a click: its sectors value becomes the shared
// one at once.
inline void TakeDriveType(const DriveTypeEntry& entry, SharedSizes* shared) { shared->trackSectors = entry.sectors; }
// Accept: the shared size, sectors and bad-sector type from the entry's
// line, and the two other forms filled to match it (the geometry's fields,
// the total in blocks of 512 bytes where it divides, else in bytes).
void AcceptDriveType(const DriveTypeEntry& entry, SharedSizes* shared, GeometryForm* geometry, BytesForm* bytes);
