// The switch form shared by the main program, the pipe terminal and
// boardinfo; apart from the command line so that a tool links it alone.
#include <cstring>

#include "core/config/cmdline.h"
#include "core/util/memory.h"
#include "core/util/numbers.h"

namespace {

// The terminator is neither, so a lone "/" or "-" is not taken as a switch.
bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Accepts the letter in front or behind: "/b:12", "-b12" and "12/b" all give letter B and value
// "12". In the leading form the value points into argument, which must then outlive the switch.
bool ParseSwitch(const char* argument, CommandSwitch* out, bool keepCase) {
  *out = CommandSwitch{};
  size_t length = strlen(argument);
  if ((argument[0] == '/' || argument[0] == '-') && IsLetterOrDigit(argument[1])) {
    out->letter = argument[1];
    if (length > 2) out->value = argument + 2 + (argument[2] == ':');
  } else if (length > 2 && IsLetterOrDigit(argument[length - 1]) && argument[length - 2] == '/') {
    out->letter = argument[length - 1];
    // For "12/b" the length is 4: two characters are copied into three bytes, the last being for
    // the terminator.
    char* copy = static_cast<char*>(Allocate(length - 1));
    memcpy(copy, argument, length - 2);
    out->value = copy;
    out->valueCopied = true;
  } else {
    return false;
  }
  if (!keepCase && out->letter >= 'a' && out->letter <= 'z') out->letter = static_cast<char>(out->letter - 'a' + 'A');
  // The value is tried in every radix, and a failure only clears that flag; the caller picks the
  // reading it needs.
  out->octalOk = ParseOctal32(out->value, &out->octal);
  out->decimalOk = ParseDecimal32(out->value, &out->decimal);
  out->hexOk = ParseHex32(out->value, &out->hex);
  out->numberOk = ParseNumber32(out->value, &out->number, 10);
  return true;
}

// Only the trailing form owns its value. Clearing the flag keeps a second call from freeing it
// again.
void ReleaseSwitch(CommandSwitch* sw) {
  if (sw->valueCopied) FreeMemory(const_cast<char*>(sw->value));
  sw->value = nullptr;
  sw->valueCopied = false;
}
