/*
 * Keeps one log file behind one mutex. The formatting calls build their bytes on the stack and
 * pass them to BusLogWrite in one piece, so records from different threads do not mix. The public
 * calls take the lock; the helpers named Locked expect it held, and must not call back into the
 * public ones because std::mutex is not recursive.
 */
#include "core/log/buslog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/platform/platform.h"

namespace {

struct BusLog {
  std::mutex lock;
  HostFile* file = nullptr;
  uint32_t limit = 0;
  uint32_t written = 0;
  bool wrapped = false;
};

BusLog gLog;

void WriteLocked(const void* bytes, size_t count) {
  if (!gLog.file) return;
  // The limit can be lowered below what is already written; the test keeps the subtraction from
  // wrapping round.
  uint32_t free = gLog.written >= gLog.limit ? 0 : gLog.limit - gLog.written;
  // With limit 100 and 80 bytes written, a 30-byte record restarts the file and is not split. One
  // larger than the limit is still written whole.
  if (gLog.limit && free < count) {
    gHost->FileTruncateRewind(gLog.file);
    gLog.written = 0;
    gLog.wrapped = true;
  }
  gHost->FileWrite(gLog.file, bytes, count);
  gLog.written += static_cast<uint32_t>(count);
}

void WriteHex(const char* label, uint32_t value, int digits) {
  char text[40];
  // At most 25 label characters and 8 digits fit in the buffer, so n is the length really stored.
  int n = snprintf(text, sizeof text, "%.25s%0*X", label ? label : "", digits, value);
  BusLogWrite(text, static_cast<size_t>(n));
}

void WriteBlock(uint8_t tag, const uint8_t* packet, unsigned unitNumber) {
  uint8_t record[BUS_LOG_RECORD_SIZE];
  record[0] = tag;
  record[1] = static_cast<uint8_t>(unitNumber);
  memcpy(record + 2, packet, BUS_LOG_PACKET_SIZE);
  BusLogWrite(record, sizeof record);
}

void CloseLocked() {
  if (!gLog.file) return;
  // The marker bypasses WriteLocked, so it cannot itself trigger another wrap.
  if (gLog.wrapped) {
    static const char kEnd[] = "\r\n-->End of log data<--\r\n";
    gHost->FileWrite(gLog.file, kEnd, sizeof kEnd - 1);
  }
  gHost->FileClose(gLog.file);
  gLog.file = nullptr;
}

}  // namespace

bool BusLogOpen(const char* name) {
  std::lock_guard<std::mutex> hold(gLog.lock);
  CloseLocked();
  gLog.file = gHost->FileCreate(name);
  gLog.written = 0;
  gLog.wrapped = false;
  return gLog.file != nullptr;
}

void BusLogClose() {
  std::lock_guard<std::mutex> hold(gLog.lock);
  CloseLocked();
}

bool BusLogIsOpen() {
  std::lock_guard<std::mutex> hold(gLog.lock);
  return gLog.file != nullptr;
}

void BusLogSetLimit(uint32_t limit) {
  std::lock_guard<std::mutex> hold(gLog.lock);
  gLog.limit = limit;
}

void BusLogWrite(const void* bytes, size_t count) {
  std::lock_guard<std::mutex> hold(gLog.lock);
  WriteLocked(bytes, count);
}

void BusLogPrintf(const char* format, ...) {
  char text[513];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the uncut length: for a 600-character text n is 600, but only 512 are in the
  // buffer.
  BusLogWrite(text, n > 512 ? 512 : static_cast<size_t>(n));
}

void BusLogHex32(const char* label, uint32_t value) { WriteHex(label, value, 8); }
void BusLogHex16(const char* label, uint16_t value) { WriteHex(label, value, 4); }
void BusLogHex8(const char* label, uint8_t value) { WriteHex(label, value, 2); }

void BusLogBlockRequest(const uint8_t* packet, unsigned unitNumber) { WriteBlock(0, packet, unitNumber); }
void BusLogBlockResult(const uint8_t* packet, unsigned unitNumber) { WriteBlock(2, packet, unitNumber); }
