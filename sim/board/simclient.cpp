// The control pipe's client side.
#include "sim/board/simclient.h"

#include <cstdio>
#include <sstream>

#include "core/util/timing.h"

namespace {

// Drives a simulated board in another process by sending text commands over a named pipe and
// decoding the one-line replies. Call moves the text with overlapped I/O under one deadline; Ok
// wraps it, strips the leading OK and fails on other replies; the command methods build their line
// with Hex or HexBytes and parse what is left. Open must succeed before a command can. The calls
// share one event and one buffer of received text, so two threads must not use the same client at
// once.
std::string Hex(uint32_t value) {
  char text[12];
  snprintf(text, sizeof text, "%X", value);
  return text;
}

std::string HexBytes(const uint8_t* bytes, size_t n) {
  if (n == 0) return "-";
  std::string text;
  for (size_t i = 0; i < n; i++) {
    char two[3];
    snprintf(two, sizeof two, "%02X", bytes[i]);
    text += two;
  }
  return text;
}

// Reverses HexBytes: "-" means no bytes, otherwise each pair of digits is one byte, so "0A41"
// gives 0A and 41. An odd length fails before anything is stored.
bool ParseBytes(const std::string& hex, std::string* out) {
  out->clear();
  if (hex == "-") return true;
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned byte;
    if (sscanf(hex.substr(i, 2).c_str(), "%2x", &byte) != 1) return false;
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

}  // namespace

bool SimControlClient::Open(const std::string& pipeName, uint32_t waitMs) {
  Close();
  std::string path = "\\\\.\\pipe\\" + pipeName;
  uint32_t start = ElapsedMs();
  for (;;) {
    // Overlapped mode lets Call give up on a transfer at its deadline; on a plain handle a read
    // would block until the other side wrote.
    pipe_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr);
    if (pipe_ != INVALID_HANDLE_VALUE) break;
    DWORD error = GetLastError();
    uint32_t left = waitMs - (ElapsedMs() - start);
    if (HasElapsed(start, waitMs)) return false;
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeA(path.c_str(), left);
    } else if (error == ERROR_FILE_NOT_FOUND) {
      Sleep(10);  // the serving program has not created the pipe yet: nothing to wait on
    } else {
      return false;
    }
  }
  // Manual reset, so the event stays set after the wait in Call; ReadFile and WriteFile clear it
  // themselves when they start.
  io_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return true;
}

void SimControlClient::Close() {
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  if (io_) CloseHandle(io_);
  pipe_ = INVALID_HANDLE_VALUE;
  io_ = nullptr;
  pending_.clear();
}

bool SimControlClient::Call(const std::string& command, std::string* reply, uint32_t waitMs) {
  if (pipe_ == INVALID_HANDLE_VALUE) return false;
  uint32_t start = ElapsedMs();
  // Waits for one transfer within what is left of waitMs, so the write and the reads after it
  // share one deadline: with waitMs 5000 and 1200 used, 3800 remain. A transfer that finished at
  // once has also set the event and takes the same path.
  auto finish = [&](OVERLAPPED* overlapped, BOOL started, DWORD* count) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    uint32_t used = ElapsedMs() - start;
    DWORD left = used >= waitMs ? 0 : waitMs - used;
    if (WaitForSingleObject(io_, left) != WAIT_OBJECT_0) {
      CancelIo(pipe_);
      // Until the cancelled transfer has really ended, the system may write to the OVERLAPPED and
      // the buffer, which are on the stack; returning earlier would let it overwrite other data.
      GetOverlappedResult(pipe_, overlapped, count, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe_, overlapped, count, FALSE) != FALSE;
  };
  std::string line = command + "\n";
  OVERLAPPED overlapped{};
  overlapped.hEvent = io_;
  DWORD count = 0;
  BOOL started = WriteFile(pipe_, line.data(), static_cast<DWORD>(line.size()), nullptr, &overlapped);
  if (!finish(&overlapped, started, &count) || count != line.size()) return false;
  size_t end;
  // A reply may come in pieces, or with more text behind it; what follows the first line feed
  // stays in pending_ for the next Call.
  while ((end = pending_.find('\n')) == std::string::npos) {
    char buffer[4096];
    overlapped = OVERLAPPED{};
    overlapped.hEvent = io_;
    started = ReadFile(pipe_, buffer, sizeof buffer, nullptr, &overlapped);
    if (!finish(&overlapped, started, &count) || count == 0) return false;
    pending_.append(buffer, count);
  }
  *reply = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  if (!reply->empty() && reply->back() == '\r') reply->pop_back();
  return true;
}

bool SimControlClient::Ok(const std::string& command, std::string* rest) {
  std::string reply;
  if (!Call(command, &reply) || reply.compare(0, 2, "OK") != 0) return false;
  // Skips "OK" and the blank after it: "OK 1F" gives "1F", a bare "OK" gives an empty string.
  if (rest) *rest = reply.size() > 3 ? reply.substr(3) : "";
  return true;
}

bool SimControlClient::RaiseRequest(const UnitRequest& request) {
  return Ok("RAISE " + Hex(request.physicalUnit) + " " + Hex(request.code) + " " + Hex(request.argument), nullptr);
}

bool SimControlClient::ReadMemory(BoardAddress address, uint32_t count, std::vector<uint8_t>* bytes) {
  std::string rest, data;
  if (!Ok("READ " + Hex(address) + " " + Hex(count), &rest) || !ParseBytes(rest, &data)) return false;
  bytes->assign(data.begin(), data.end());
  return true;
}

bool SimControlClient::WriteMemory(BoardAddress address, const std::vector<uint8_t>& bytes) {
  return Ok("WRITE " + Hex(address) + " " + HexBytes(bytes.data(), bytes.size()), nullptr);
}

bool SimControlClient::RingPut(FarPointer header, const std::string& bytes, uint32_t* accepted) {
  std::string rest;
  if (!Ok("RINGPUT " + Hex(header) + " " + HexBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
          &rest))
    return false;
  return sscanf(rest.c_str(), "%x", accepted) == 1;
}

bool SimControlClient::RingTake(FarPointer header, uint32_t max, std::string* data) {
  std::string rest;
  if (!Ok("RINGTAKE " + Hex(header) + " " + Hex(max), &rest)) return false;
  // The reply is the data, a blank and the status bytes; only the data is kept.
  return ParseBytes(rest.substr(0, rest.find(' ')), data);
}

bool SimControlClient::TakeEvents(std::vector<BoardEvent>* events) {
  std::string rest;
  if (!Ok("EVENTS", &rest)) return false;
  std::istringstream in(rest);
  size_t n = 0;
  in >> std::hex >> n;
  events->clear();
  for (size_t i = 0; i < n; i++) {
    unsigned device, code, value;
    if (!(in >> device >> code >> value)) return false;
    events->push_back(BoardEvent{static_cast<uint16_t>(device), static_cast<uint16_t>(code), value});
  }
  return true;
}

bool SimControlClient::WaitEvents(uint32_t count, uint32_t timeoutMs) {
  std::string reply;
  // The pipe gets 5 seconds more than the board's own wait, so that a time-out arrives as an ERR
  // reply instead of ending the transfer midway.
  return Call("WAITEVENTS " + Hex(count) + " " + Hex(timeoutMs), &reply, timeoutMs + 5000) && reply == "OK";
}

bool SimControlClient::WaitServed(uint16_t physicalUnit, uint32_t timeoutMs) {
  std::string reply;
  return Call("SERVED " + Hex(physicalUnit) + " " + Hex(timeoutMs), &reply, timeoutMs + 5000) && reply == "OK";
}

bool SimControlClient::Inject(const SimInjection& i) {
  return Ok("INJECT " + Hex(i.code) + " match=" + Hex(i.match) + " error=" + Hex(i.error) + " status=" +
                Hex(i.status) + " short=" + Hex(i.shortCount) + " detail=" + Hex(i.detail) + " times=" + Hex(i.times),
            nullptr);
}
