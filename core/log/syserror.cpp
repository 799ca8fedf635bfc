/*
 * Fetches the host's text for an error code, copies it into the caller's buffer and releases the
 * original.
 */
#include "core/log/syserror.h"

#include <cstdio>
#include <cstring>

#include "core/platform/platform.h"
#include "core/util/strings.h"

char* SystemErrorText(uint32_t code) { return gHost->ErrorText(code); }

void FreeSystemErrorText(char* text) { gHost->FreeErrorText(text); }

const char* SystemErrorMessage(uint32_t code, char* out, size_t size) {
  char* text = SystemErrorText(code);
  CopyText(out, size, text);
  FreeSystemErrorText(text);
  // Every trailing CR and LF goes, so a text of line ends alone becomes empty and
  // SystemErrorReason replaces it.
  size_t n = strlen(out);
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = 0;
  return out;
}

const char* SystemErrorReason(uint32_t code, char* out, size_t size) {
  SystemErrorMessage(code, out, size);
  if (!out[0]) snprintf(out, size, "Error %lu", static_cast<unsigned long>(code));
  return out;
}
