#include "console/debugger/assembler.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/debugger/opcodes.h"
#include "core/hooks.h"
#include "core/util/fields.h"
#include "core/util/memory.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"

namespace {

// Farthest a SOB reaches back, in bytes from the word after it: 63 words of
// the six-bit offset, less the one the PC has already passed.
constexpr int SOB_REACH = 124;

// The instruction being assembled.
struct Assembly {
  uint16_t word;
  uint16_t extra[2];  // the second and third word
  int extraCount;
  uint16_t address;
  char message[ASSEMBLY_ERROR_SIZE];
  bool failed;
};

Assembly gAsm;

bool Fail(const char* format, ...) CORVAN_PRINTF(1, 2);

// Records the first error; returns false so that parsers can end with it.
bool Fail(const char* format, ...) {
  if (!gAsm.failed) {
    va_list args;
    va_start(args, format);
    vsnprintf(gAsm.message, sizeof gAsm.message, format, args);
    va_end(args);
    gAsm.failed = true;
  }
  return false;
}

bool IsOctalDigits(const char* text) {
  if (!*text) return false;
  for (; *text; text++) {
    if (*text < '0' || *text > '7') return false;
  }
  return true;
}

// An optional sign and octal digits, the whole text. Wider than the 32 bits
// of the digits, so that any distance computed from it stays exact; digits
// past 32 bits read as 2^32, out of every range.
bool ParseSignedOctal(const char* text, int64_t* out) {
  const bool negative = *text == '-';
  const char* digits = (*text == '+' || negative) ? text + 1 : text;
  if (!IsOctalDigits(digits)) return false;
  uint32_t value = 0;
  const int64_t magnitude = ParseOctal32(digits, &value) ? value : int64_t{1} << 32;
  *out = negative ? -magnitude : magnitude;
  return true;
}

// A number in the debugger's syntax (octal by default) within 0..max.
bool ParseBounded(const char* token, uint32_t max, uint32_t* out) {
  return ParseNumber32(token, out, 8) && *out <= max;
}

// "R0" to "R7".
bool ParseRegister(const char* token, unsigned* reg) {
  if (strlen(token) == 2 && token[0] == 'R' && token[1] >= '0' && token[1] <= '7') {
    *reg = static_cast<unsigned>(token[1] - '0');
    return true;
  }
  return Fail("Expected register R0-R7: %s", token);
}

// The floating accumulator of an instruction, "F0" to "F3".
bool ParseAccumulator(const char* token, unsigned* ac) {
  if (strlen(token) == 2 && token[0] == 'F' && token[1] >= '0' && token[1] <= '3') {
    *ac = static_cast<unsigned>(token[1] - '0');
    return true;
  }
  return Fail("Expected register F0-F3: %s", token);
}

// A general operand: mode and register as six bits in *spec; an index,
// immediate or address becomes the next extra word.
bool ParseGeneral(const char* token, unsigned* spec) {
  size_t length = strlen(token);
  if (length == 2 && token[0] == 'R') {
    if (token[1] < '0' || token[1] > '7') return Fail("Expected mode 0 register: %s", token);
    *spec = static_cast<unsigned>(token[1] - '0');
    return true;
  }
  if (WildcardMatch(token, "+(R?)")) return Fail("Auto increment must be (Rn)+: %s", token);
  bool inParentheses = WildcardMatch(token, "*(R?)*");
  unsigned reg = 7;
  if (inParentheses) {
    char r = strchr(token, '(')[2];
    if (r < '0' || r > '7') return Fail("Expected register: %s", token);
    reg = static_cast<unsigned>(r - '0');
  }
  int mode = 0;  // in the bits 3-5 of the operand
  const char* p = token;
  if (*p == '@') {
    mode += 010;
    p++;
  }
  bool decrement = *p == '-';
  if (decrement) {
    mode += 040;
    p++;
  }
  bool immediate = !inParentheses && *p == '#';
  if (immediate) {
    mode -= 040;  // with the number's index mode below: mode 2, or 3 after '@'
    p++;
  }
  bool increment = false;
  uint16_t number = 0;
  int used = ScanNumber16(p, &number, 8);
  bool hasNumber = used > 0;
  if (hasNumber) {
    mode += 060;
    p += used;
  }
  if (*p) {
    if (!(p[0] == '(' && p[1] == 'R' && p[2] && p[3] == ')')) return Fail("Badly formed operand: %s", token);
    p += 4;
    increment = *p == '+';
    if (increment) {
      mode += 020;
      p++;
    }
  }
  if (mode == 0 && inParentheses) mode = 010;
  if (*p) return Fail("Extra characters: %s", token);
  // "-(Rn)+" and "-#n" would add up to an index mode without an index word.
  if (mode < 0 || mode > 070 || (decrement && (increment || immediate))) {
    return Fail("Too many modifiers: %s", token);
  }
  // "@" and "-" alone would name the PC's own word.
  if (!inParentheses && !hasNumber) return Fail("Badly formed operand: %s", token);
  if (hasNumber) {
    gAsm.extraCount++;
    uint16_t extra = number;
    if (reg == 7 && !inParentheses && (mode == 060 || mode == 070)) {
      // A bare address: the index is its distance from the PC after the
      // index word has been fetched.
      extra = static_cast<uint16_t>(number - (gAsm.address + 2 + 2 * gAsm.extraCount));
    }
    gAsm.extra[gAsm.extraCount - 1] = extra;
  }
  *spec = static_cast<unsigned>(mode) | reg;
  return true;
}

// F0-F5 in mode 0, else a general operand.
bool ParseFloating(const char* token, unsigned* spec) {
  if (strlen(token) == 2 && token[0] == 'F' && isdigit(static_cast<unsigned char>(token[1]))) {
    if (token[1] > '5') return Fail("Expected mode 0 register: %s", token);
    *spec = static_cast<unsigned>(token[1] - '0');
    return true;
  }
  if (WildcardMatch(token, "R?")) return Fail("Expected floating register: %s", token);
  return ParseGeneral(token, spec);
}

// ".", ".+n", ".-n" (octal, from the branch's own address) or an absolute
// octal target; the signed word offset goes into bits 0-7.
bool ParseBranch(const char* token) {
  int64_t distance = 0;
  if (token[0] == '.') {
    if (token[1] && !ParseSignedOctal(token + 1, &distance)) return Fail("Expected octal: %s", token);
  } else {
    if (!IsOctalDigits(token)) return Fail("Expected octal: %s", token);
    int64_t target = 0;
    ParseSignedOctal(token, &target);
    // The PC wraps at the end of the address space.
    distance = target <= 0177777 ? static_cast<int16_t>(target - gAsm.address) : target - gAsm.address;
  }
  if (distance & 1) return Fail("Offset is odd: %s", token);
  int64_t fromPc = distance - 2;
  if (fromPc > 0376) return Fail("Offset exceeds 376: %s", token);
  if (fromPc < -0400) return Fail("Offset exceeds -400: %s", token);
  gAsm.word |= static_cast<uint16_t>((fromPc / 2) & 0377);
  return true;
}

// The loop target of SOB: the offset o in bits 0-5 means address + 2 - 2o.
bool ParseSobTarget(const char* token) {
  uint32_t offset = 0;
  if (IsOctalDigits(token)) {
    int64_t target = 0;
    ParseSignedOctal(token, &target);
    int64_t back = target <= 0177777 ? static_cast<int16_t>(gAsm.address - target) : -target;
    if ((back & 1) || back < -2 || back > SOB_REACH) {
      return Fail("Expected even address from %o to %o: %s", static_cast<uint16_t>(gAsm.address - SOB_REACH),
                  static_cast<uint16_t>(gAsm.address + 2), token);
    }
    offset = static_cast<uint32_t>((back + 2) / 2);
  } else if (strcmp(token, ".") == 0) {
    offset = 1;
  } else if (token[0] == '.' && token[1] == '+') {
    int64_t n = 0;
    if (!ParseSignedOctal(token + 2, &n) || (n != 0 && n != 2)) return Fail("Expected 0 or 2: %s", token);
    offset = static_cast<uint32_t>((2 - n) / 2);
  } else if (token[0] == '.' && token[1] == '-') {
    int64_t n = 0;
    if (!ParseSignedOctal(token + 2, &n) || n < 0 || (n & 1) || n > SOB_REACH) {
      return Fail("Expected even count 0-%o: %s", SOB_REACH, token);
    }
    offset = static_cast<uint32_t>((n + 2) / 2);
  } else if (!ParseBounded(token, 077, &offset)) {
    return Fail("Expected count 0-77: %s", token);
  }
  gAsm.word |= static_cast<uint16_t>(offset);
  return true;
}

// A number operand within 0..max into the low bits of the word.
bool ParseField(const char* token, uint32_t max, const char* message) {
  uint32_t value = 0;
  if (!ParseBounded(token, max, &value)) return Fail(message, token);
  gAsm.word |= static_cast<uint16_t>(value);
  return true;
}

// The operands of the row's type; first and second are the operand tokens
// (second null when the text has only one).
bool ParseOperands(const OpcodeEntry& row, const char* first, const char* second) {
  unsigned a = 0, b = 0;
  auto needSecond = [second](const char* message) { return second ? true : Fail("%s", message); };
  switch (row.operandType) {
    case OPERAND_NONE: return true;
    case OPERAND_DST:
      if (!ParseGeneral(first, &a)) return false;
      gAsm.word |= static_cast<uint16_t>(a);
      return true;
    case OPERAND_REGISTER:
      if (!ParseRegister(first, &a)) return false;
      gAsm.word |= static_cast<uint16_t>(a);
      return true;
    case OPERAND_BRANCH: return ParseBranch(first);
    case OPERAND_COUNT: return ParseField(first, 077, "Expected count 0-77: %s");
    case OPERAND_SRC_DST:
      if (!ParseGeneral(first, &a) || !needSecond("Missing destination") || !ParseGeneral(second, &b)) return false;
      gAsm.word |= static_cast<uint16_t>(a << 6 | b);
      return true;
    case OPERAND_SRC_REGISTER:
      if (!ParseGeneral(first, &a) || !needSecond("Missing register") || !ParseRegister(second, &b)) return false;
      gAsm.word |= static_cast<uint16_t>(b << 6 | a);
      return true;
    case OPERAND_SOB:
      if (!ParseRegister(first, &a) || !needSecond("Missing count")) return false;
      gAsm.word |= static_cast<uint16_t>(a << 6);
      return ParseSobTarget(second);
    case OPERAND_CODE: return ParseField(first, 0377, "Expected type 0-377: %s");
    case OPERAND_CC_MASK: return ParseField(first, 017, "Expected 4-bit mask: %s");
    case OPERAND_AC_FDST:
      if (!ParseAccumulator(first, &a) || !needSecond("Missing source") || !ParseFloating(second, &b)) return false;
      gAsm.word |= static_cast<uint16_t>(a << 6 | b);
      return true;
    case OPERAND_FSRC_AC:
      if (!ParseFloating(first, &a) || !needSecond("Missing source") || !ParseAccumulator(second, &b)) return false;
      gAsm.word |= static_cast<uint16_t>(b << 6 | a);
      return true;
    case OPERAND_LEVEL: return ParseField(first, 7, "Expected count 0-7: %s");
    case OPERAND_REGISTER_DST:
      if (!ParseRegister(first, &a) || !needSecond("Missing destination") || !ParseGeneral(second, &b)) return false;
      gAsm.word |= static_cast<uint16_t>(a << 6 | b);
      return true;
    case OPERAND_SRC:
      if (!ParseGeneral(first, &a)) return false;
      gAsm.word |= static_cast<uint16_t>(a << 6);
      return true;
    case OPERAND_FDST:
      if (!ParseFloating(first, &a)) return false;
      gAsm.word |= static_cast<uint16_t>(a);
      return true;
    case OPERAND_AC_DST:
      if (!ParseAccumulator(first, &a) || !needSecond("Missing source") || !ParseGeneral(second, &b)) return false;
      gAsm.word |= static_cast<uint16_t>(a << 6 | b);
      return true;
    case OPERAND_SRC_AC:
      if (!ParseGeneral(first, &a) || !needSecond("Missing source") || !ParseAccumulator(second, &b)) return false;
      gAsm.word |= static_cast<uint16_t>(b << 6 | a);
      return true;
  }
  return Fail("Unknown op-code: %s", row.mnemonic);
}

// How many operands a row's type takes.
int OperandCount(uint16_t type) {
  switch (type) {
    case OPERAND_NONE: return 0;
    case OPERAND_SRC_DST:
    case OPERAND_SRC_REGISTER:
    case OPERAND_SOB:
    case OPERAND_AC_FDST:
    case OPERAND_FSRC_AC:
    case OPERAND_REGISTER_DST:
    case OPERAND_AC_DST:
    case OPERAND_SRC_AC: return 2;
    default: return 1;
  }
}

// Replaces every two-character name by another of the same length.
void ReplaceName(char* text, const char* name, const char* replacement) {
  for (char* p = strstr(text, name); p; p = strstr(p + 2, name)) memcpy(p, replacement, 2);
}

// Cuts text at spaces, tabs and commas into at most max tokens (empty ones
// skipped); returns how many.
int SplitOperands(char* text, const char** tokens, int max) {
  int count = 0;
  char* p = text;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  while (count < max) {
    while (separator(*p)) p++;
    if (!*p) break;
    tokens[count++] = p;
    while (*p && !separator(*p)) p++;
    if (*p) *p++ = 0;
  }
  return count;
}

// The instruction into gAsm; false with the message on an error.
bool AssembleText(const char* text) {
  uint16_t number = 0;
  if (ParseNumber16(text, &number, 8)) {
    gAsm.word = number;
    return true;
  }
  const OpcodeEntry* row = LookupOpcodeByMnemonic(text);
  if (!row) return Fail("Unknown op-code: %s", text);
  gAsm.word = static_cast<uint16_t>(row->match | (row->byteUsed ? 0100000 : 0));

  char* work = DuplicateString(text);
  UpperCase(work);
  char* operands = work + strlen(row->mnemonic) + (row->byteUsed ? 1 : 0);
  ReplaceName(operands, "PC", "R7");
  ReplaceName(operands, "SP", "R6");
  const char* tokens[3] = {};
  int tokenCount = SplitOperands(operands, tokens, 3);
  int wanted = OperandCount(row->operandType);
  bool ok = false;
  if (wanted > 0 && tokenCount == 0) {
    Fail("Missing operand for %s", text);
  } else if (ParseOperands(*row, tokens[0], tokenCount > 1 ? tokens[1] : nullptr)) {
    if (tokenCount > wanted) Fail("Extra characters: %s", tokens[wanted]);
    else ok = true;
  }
  FreeMemory(work);
  return ok;
}

}  // namespace

uint16_t AssembleInstruction(const char* text, int* count, char* error, uint16_t* second, uint16_t* third,
                             uint16_t address) {
  gAsm = Assembly{};
  gAsm.address = address;
  bool ok = AssembleText(text ? text : "");
  if (error) CopyText(error, ASSEMBLY_ERROR_SIZE, ok ? "" : gAsm.message);
  if (!ok) {
    if (count) *count = 0;
    return 0;
  }
  if (count) *count = gAsm.extraCount + 1;
  if (second) *second = gAsm.extra[0];
  if (third) *third = gAsm.extra[1];
  return gAsm.word;
}
