// Every number routine over arbitrary text: no read past the terminator, and
// the scanners never claim more characters than the text has.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  size_t length = strlen(t);
  uint32_t v32;
  uint16_t v16;
  for (int radix : {2, 8, 10, 16}) {
    if (static_cast<size_t>(ScanNumber32(t, &v32, radix)) > length) abort();
    if (static_cast<size_t>(ScanNumber16(t, &v16, radix)) > length) abort();
    bool ok32 = ParseNumber32(t, &v32, radix);
    bool ok16 = ParseNumber16(t, &v16, radix);
    if (ok32 != ok16 || (ok32 && static_cast<uint16_t>(v32) != v16)) abort();
  }
  if (static_cast<size_t>(ScanDecimal32(t, &v32)) > length) abort();
  if (static_cast<size_t>(ScanOctal32(t, &v32)) > length) abort();
  if (static_cast<size_t>(ScanHex32(t, &v32)) > length) abort();
  return 0;
}
