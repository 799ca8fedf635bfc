// The names and counts of the memory image dump (files of 1 KB blocks of
// J11 memory, extension m11, and of x86 memory, extension m86).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t DUMP_PATH_SIZE = 260;
constexpr uint16_t DUMP_ALL_BLOCKS = 65535;

// A name whose file part is only a dot and an extension, or that holds a
// '?', is refused.
bool IsInvalidDumpName(const char* name);

// An unsigned decimal count (blanks around it allowed); false when the text
// is not one or does not fit 32 bits.
bool ParseBlockCount(const char* text, uint32_t* count);

// Splits a chosen name: the folder part (without its final separator; ""
// when none) and the file part up to and including its last '.' (a '.' is
// added when the file part has no extension). Both are cut to
// DUMP_PATH_SIZE - 1 characters.
void SplitDumpName(const char* chosen, char folder[DUMP_PATH_SIZE], char baseName[DUMP_PATH_SIZE]);

// folder\baseName followed by the extension (folder "" gives the base name
// alone) into out of size bytes (cut to fit); false when the result is not
// a path of fewer than DUMP_PATH_SIZE characters. DUMP_NAME_SIZE holds any
// remembered folder and base name whole.
constexpr size_t DUMP_NAME_SIZE = 2 * DUMP_PATH_SIZE + 8;
bool DumpFileName(const char* folder, const char* baseName, const char* extension, char* out, size_t size);
