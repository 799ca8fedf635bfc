// Arbitrary operator text through the assembler, and arbitrary instruction
// words through the disassembler and back: no fault, one message per error,
// and every disassembly that the assembler takes gives back its words.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/debugger/assembler.h"
#include "console/debugger/disassembler.h"

namespace {

uint16_t Word(const uint8_t* data) { return static_cast<uint16_t>(data[0] | data[1] << 8); }

void CheckText(const char* text, uint16_t address) {
  int count = -1;
  char error[ASSEMBLY_ERROR_SIZE];
  uint16_t second = 0, third = 0;
  uint16_t word = AssembleInstruction(text, &count, error, &second, &third, address);
  bool ok = error[0] == 0;
  if (strlen(error) >= ASSEMBLY_ERROR_SIZE) abort();
  if (ok && (count < 1 || count > 3)) abort();
  if (!ok && (count != 0 || word != 0)) abort();
}

// The words at an unknown address, so that no text carries an '=' target.
void CheckWords(const uint16_t words[3]) {
  int count = 0;
  std::string text = Disassemble(words[0], &count, &words[1], &words[2], ADDRESS_UNKNOWN);
  int back = -1;
  char error[ASSEMBLY_ERROR_SIZE];
  uint16_t again[3] = {};
  again[0] = AssembleInstruction(text.c_str(), &back, error, &again[1], &again[2], ADDRESS_UNKNOWN);
  if (back == 0) {
    // Only floating registers F6 and F7 in mode 0 are shown but not taken.
    if (strncmp(error, "Expected mode 0 register: F", 27) != 0) abort();
    return;
  }
  if (back != count) abort();
  for (int i = 0; i < count; i++) {
    if (again[i] != words[i]) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint16_t words[3] = {Word(data), Word(data + 2), Word(data + 4)};
  CheckWords(words);
  std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
  CheckText(text.c_str(), words[0]);
  return 0;
}
