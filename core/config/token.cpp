/*
 * Copies one token from a line with its quotes removed and escapes resolved, joining quoted and
 * bare pieces, and returns where scanning stopped so the caller can go on from there.
 */
#include "core/config/token.h"

#include <cctype>

namespace {
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
}  // namespace

const char* CollectConfigToken(ConfigReader* r, const char* start, char* out, const char** error) {
  size_t n = 0;
  // Characters beyond the buffer are dropped but still scanned, so the returned position stays
  // right and the final zero fits.
  auto put = [&](char c) {
    if (n < CONFIG_TOKEN_SIZE - 1) out[n++] = c;
  };
  *error = nullptr;
  const char* p = start;
  // A break character ends a token only after its first character, so one at the start is taken.
  while (*p && !(r->commentChar && *p == r->commentChar) && !r->isWhitespace(r, *p) &&
         !(p != start && r->isTokenBreak(r, *p))) {
    if (*p == '\'') {
      for (p++; *p && *p != '\''; p++) put(*p);
      if (!*p) {
        *error = "Unmatched apostrophes";
        break;
      }
      p++;
    } else if (*p == '"') {
      for (p++; *p && *p != '"';) {
        if (*p != '\\') {
          put(*p++);
          continue;
        }
        p++;
        char c = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        if (c == '"' || c == '\\') {
          put(c);
          p++;
        } else if (c == 'N' || c == 'R' || c == 'T') {
          put(c == 'N' ? '\n' : c == 'R' ? '\r' : '\t');
          p++;
        } else if (IsOctal(c)) {
          unsigned value = 0;
          // Takes up to three octal digits: \101 gives 65, the letter A.
          for (int digits = 0; digits < 3 && IsOctal(*p); digits++, p++) value = value * 8 + static_cast<unsigned>(*p - '0');
          put(static_cast<char>(value));
        } else {
          *error = "Illegal \\ usage";
          break;
        }
      }
      if (*error) break;
      if (!*p) {
        *error = "Unmatched quotation marks";
        break;
      }
      p++;
    } else {
      put(*p++);
    }
  }
  out[n] = 0;
  return p;
}
