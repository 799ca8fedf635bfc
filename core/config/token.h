// Token collection of the configuration reader, shared by the reader, its
// error report (which takes a token again to mark it) and a program's report
// filter (which judges a line by its tokens as the reader took them).
#pragma once

#include "core/config/reader.h"

// Collects the token that starts at start into out (CONFIG_TOKEN_SIZE bytes)
// and returns where it ends. Apostrophes quote literally; quotation marks
// quote with backslash escapes (\" \\ \N \R \T and one to three octal
// digits, letters in either case). On a quoting error *error names it and
// the token holds what was collected so far.
const char* CollectConfigToken(ConfigReader* reader, const char* start, char* out, const char** error);
