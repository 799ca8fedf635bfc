// CHARPEER.exe: a test peer that serves a named pipe the way a CHARPIPE
// line of the main program does (the project's own pipe server, one client
// at a time, raw bytes), driven by a test through a control pipe.
//
//   CHARPEER /PIPE:name /CONTROL:name /LOG:file
//
// Everything the client writes is appended to the log file. Lines on the
// control pipe:
//   send TEXT     writes TEXT to the client (\e, \r, \n, \\ and \xHH escapes)
//   fill N        writes N bytes of printable text (for the benchmark)
//   hold          stops reading from the client (once its next bytes came)
//   release       reads again
//   disconnect    disconnects the client, as a server that shuts down does
//   die           ends the peer at once, without disconnecting
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hooks.h"
#include "core/pipes/pipeserver.h"

namespace {

constexpr uint32_t BUFFER_SIZE = 4096;
constexpr uint32_t WRITE_TIMEOUT_MS = 5000;

NamedPipeServer* gPipe;
std::string gLogPath;
std::string gCommand;
HANDLE gReading;  // manual reset; reset while the peer holds

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'e') out += '\x1b';
    else if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

// Writes all of it, waiting while the previous write is under way.
void Send(const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    uint32_t n = static_cast<uint32_t>(bytes.size() - done < BUFFER_SIZE ? bytes.size() - done : BUFFER_SIZE);
    uint32_t result = PipeServerWrite(gPipe, bytes.data() + done, n);
    if (result == PIPE_WRITE_BUSY) continue;
    if (result != PIPE_WRITE_DONE && result != PIPE_WRITE_PENDING) return;
    done += n;
  }
}

void RunCommand(const std::string& line) {
  if (line.rfind("send ", 0) == 0) {
    Send(Unescape(line.substr(5)));
  } else if (line.rfind("fill ", 0) == 0) {
    long count = strtol(line.c_str() + 5, nullptr, 10);
    std::string text;
    for (long i = 0; i < count; i++) text += (i % 80 == 79) ? '\n' : static_cast<char>('!' + i % 90);
    Send(text);
  } else if (line == "hold") {
    ResetEvent(gReading);
  } else if (line == "release") {
    SetEvent(gReading);
  } else if (line == "disconnect") {
    DisconnectNamedPipe(gPipe->pipe);
  } else if (line == "die") {
    TerminateProcess(GetCurrentProcess(), 3);
  }
}

// The server thread reads no more while this callback waits: the client's
// writes fill the pipe.
void OnClientData(NamedPipeServer*, const uint8_t* data, uint32_t count) {
  if (FILE* log = fopen(gLogPath.c_str(), "ab")) {
    fwrite(data, 1, count, log);
    fclose(log);
  }
  WaitForSingleObject(gReading, INFINITE);
}

void OnControlData(NamedPipeServer*, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    char c = static_cast<char>(data[i]);
    if (c == '\r') continue;  // a line from a command interpreter's echo
    if (c != '\n') {
      gCommand += c;
      continue;
    }
    RunCommand(gCommand);
    gCommand.clear();
  }
}

void OnConnect(NamedPipeServer*) {}

const char* Value(int count, char** arguments, const char* name) {
  size_t n = strlen(name);
  for (int i = 1; i < count; i++) {
    if (_strnicmp(arguments[i], name, n) == 0) return arguments[i] + n;
  }
  return nullptr;
}

}  // namespace

void FatalExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (format) vfprintf(stderr, format, args);
  va_end(args);
  ExitProcess(2);
}

void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  ExitProcess(2);
}

void OutOfMemory() { FatalExit("Out of memory"); }

void PasteThread(void*) {}

int main(int count, char** arguments) {
  const char* pipe = Value(count, arguments, "/PIPE:");
  const char* control = Value(count, arguments, "/CONTROL:");
  const char* log = Value(count, arguments, "/LOG:");
  if (!pipe || !control || !log) {
    fprintf(stderr, "usage: CHARPEER /PIPE:name /CONTROL:name /LOG:file\n");
    return 1;
  }
  gLogPath = log;
  gReading = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  uint32_t error = 0;
  gPipe = PipeServerCreate(pipe, nullptr, &error, 0, WRITE_TIMEOUT_MS, BUFFER_SIZE, BUFFER_SIZE, OnConnect,
                           OnClientData);
  if (!gPipe) return 3;
  // The control pipe last: once it opens, the peer serves its pipe.
  if (!PipeServerCreate(control, nullptr, &error, 0, WRITE_TIMEOUT_MS, BUFFER_SIZE, BUFFER_SIZE, OnConnect,
                        OnControlData)) {
    return 3;
  }
  for (;;) Sleep(INFINITE);
}
