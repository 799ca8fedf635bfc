// The system's text for a Win32 error code.
#pragma once
#include <cstddef>
#include <cstdint>

// The text in the user's default language, or null when the system has none;
// release it with FreeSystemErrorText.
char* SystemErrorText(uint32_t code);
void FreeSystemErrorText(char* text);

// Copies the text (without its trailing line end) into out; "" when none.
// For a caller that words a missing text itself; a message whose reason is
// the system's text takes SystemErrorReason.
const char* SystemErrorMessage(uint32_t code, char* out, size_t size);

// The same, but "Error <code>" where the system has no text (a driver's own
// codes have none), so that a message never ends with an empty reason.
const char* SystemErrorReason(uint32_t code, char* out, size_t size);
