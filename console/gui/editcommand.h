// The command line of the configuration editor, formatted from the
// EditCommand setting with the file name, the line and the column.
#pragma once
#include <cstdint>

constexpr char DEFAULT_EDIT_COMMAND[] = "NotePad %s";

// True when the format's conversions, in order, are at most: one "%s" (the
// file name), then up to two integer conversions ("%d", "%i" or "%u",
// optionally with flags and a width) for the line and the column; "%%" may
// stand anywhere. Anything else would read arguments that are not there.
bool CheckEditCommand(const char* format);

// The command line (freed by the caller with FreeMemory), or null when the
// format fails CheckEditCommand. A file name holding a blank is put in
// quotes unless the format already quotes its "%s".
char* FormatEditCommand(const char* format, const char* file, uint32_t line, uint32_t column);
