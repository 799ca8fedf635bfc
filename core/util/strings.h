// Small text helpers shared by the whole program.
#pragma once
#include <cstddef>

// Inserts prefix in front of the text in dest, in place (dest has room).
char* PrependString(char* dest, const char* prefix);

// Copies name to dest without its extension (the last '.' after the last
// '\', '/' or ':'; a '.' in the very first position starts none) and appends
// ext, with a '.' unless ext begins with one. dest holds destSize bytes; the
// result is cut to fit.
char* ReplaceExtension(char* dest, size_t destSize, const char* name, const char* ext);

// The first occurrence of c, or the end of the text ("" for null).
const char* FindCharOrEnd(const char* text, char c);

// Removes every occurrence of c at the end of the text.
void StripTrailingChar(char* text, char c);

// "\\.\" followed by the name, unless it already begins so; freed by the caller.
char* MakeDevicePath(const char* name);
// The name past a leading "\\.\" (also for null).
const char* SkipDevicePrefix(const char* name);

// Copies at most size-1 characters and always terminates (size > 0).
void CopyText(char* dest, size_t size, const char* text);

// Upper-cases in place.
void UpperCase(char* text);

// Compares without regard to case: 0 when equal.
int CompareNoCase(const char* a, const char* b);
