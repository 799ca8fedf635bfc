// Dated file names: a name whose '*' fields are date and time fields of a
// fixed moment (*Y year, *m month, *d day, *H hour, *M minute, ...), the way
// capture files and logs are named after the program's start time.
#pragma once
#include <cstddef>
#include <ctime>

// The name with every '*' taken as '%' and expanded by strftime; a name
// without '*' is copied unchanged. Returns a heap copy (FreeMemory), or null
// with a message in error when a field is not one every C runtime knows
// (such a field would end the program inside the runtime), when the fields
// give an empty name, or when the result is more than 255 characters longer
// than the name.
char* ExpandDatedName(const char* name, const struct tm& time, char* error, size_t errorSize);
