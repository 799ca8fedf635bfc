// The unit's bus-log records: texts, addresses and frames, under the
// unit's LOG option.
#include <cstdio>
#include <cstring>

#include "core/log/buslog.h"
#include "devices/ethernet/deqnaunit.h"

namespace {

// Two 6-byte addresses and the 2-byte type precede the payload.
constexpr uint32_t HEADER_BYTES = 14;
constexpr uint32_t DUMP_ROW = 16;

// Starts a record on a new line. The unit number is cut to its last digit, so unit 12 shows as
// NA2, and a null unit shows as NA0.
void Prefix(DeqnaUnit* u) {
  if (u->logFlags & DEQNA_LOG_PREFIX) {
    char text[16];
    int n = snprintf(text, sizeof text, "\r\nNA%u", u->unit ? u->unit->number % 10 : 0);
    BusLogWrite(text, static_cast<size_t>(n));
  } else {
    BusLogWrite("\r\n", 2);
  }
}

void Address(const uint8_t address[6]) {
  char text[20];
  int n = snprintf(text, sizeof text, " %02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1], address[2],
                   address[3], address[4], address[5]);
  BusLogWrite(text, static_cast<size_t>(n));
}

// A full row takes 3 + 48 + 2 + 16 = 69 characters, which fits the 80 of line. A short last row is
// padded with blanks so that its character column still lines up.
void Dump(const uint8_t* data, uint32_t count) {
  for (uint32_t row = 0; row < count; row += DUMP_ROW) {
    char line[80];
    size_t n = 0;
    line[n++] = '\r';
    line[n++] = '\n';
    line[n++] = ' ';
    for (uint32_t i = 0; i < DUMP_ROW; i++) {
      if (row + i < count)
        n += static_cast<size_t>(snprintf(line + n, sizeof line - n, "%02X ", data[row + i]));
      else
        n += static_cast<size_t>(snprintf(line + n, sizeof line - n, "   "));
    }
    line[n++] = ' ';
    line[n++] = ' ';
    for (uint32_t i = 0; i < DUMP_ROW; i++) {
      // The index is tested first, so nothing past count is read.
      uint8_t c = row + i < count ? data[row + i] : ' ';
      line[n++] = c < 32 ? '.' : static_cast<char>(c);
    }
    BusLogWrite(line, n);
  }
}

}  // namespace

void DeqnaLogText(DeqnaUnit* u, uint16_t mask, const char* text) {
  if (!(u->logFlags & mask)) return;
  Prefix(u);
  if (*text) {
    // Without the prefix the text follows the line break directly.
    if (u->logFlags & DEQNA_LOG_PREFIX) BusLogWrite(" ", 1);
    BusLogWrite(text, strlen(text));
  }
}

void DeqnaLogAddress(DeqnaUnit* u, uint16_t mask, const char* text, const uint8_t address[6]) {
  // DeqnaLogText tests the mask again, but without this test the address would be written even
  // when its text is not.
  if (!(u->logFlags & mask)) return;
  DeqnaLogText(u, mask, text);
  Address(address);
}

void DeqnaLogHex16(DeqnaUnit* u, uint16_t mask, const char* text, uint16_t value) {
  if (!(u->logFlags & mask)) return;
  DeqnaLogText(u, mask, text);
  BusLogHex16("", value);
}

void DeqnaLogFrame(DeqnaUnit* u, uint16_t mask, const char* text, const FrameBuffer* frame) {
  if (!(u->logFlags & mask)) return;
  DeqnaLogText(u, mask, text);
  const uint8_t* data = frame->data;
  BusLogWrite(" D", 2);
  Address(data);
  BusLogWrite(" S", 2);
  Address(data + 6);
  // The low byte comes first: bytes 60 01 are logged as 0160.
  BusLogHex16(" T:", static_cast<uint16_t>(data[12] | data[13] << 8));
  // Stops at 0 for a frame shorter than its header; a wrapped unsigned count would send Dump far
  // past the data.
  uint32_t payload = frame->length > HEADER_BYTES ? frame->length - HEADER_BYTES : 0;
  BusLogHex16(" L:", static_cast<uint16_t>(frame->length - HEADER_BYTES));
  static const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // For a one-bit mask this tests the next higher flag: a record logged under 0x0010 is dumped
  // only if 0x0020 is set too.
  if (!(u->logFlags & (2 * mask))) return;
  if (memcmp(data, BROADCAST, 6) == 0 && !(u->logFlags & DEQNA_LOG_BROADCAST_DUMP)) return;
  Dump(data + HEADER_BYTES, payload);
}

// Takes its flags from the list, not the unit, and starts no new line, so marks run on behind what
// was written last.
void DeqnaMarker(const DescriptorList* list, const char* text) {
  if (list->logFlags & DEQNA_LIST_MARKERS) BusLogWrite(text, strlen(text));
}
