#include "core/pipes/controlpipe.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "core/hooks.h"
#include "core/log/syserror.h"

namespace {

struct ControlCommand {
  char letter;
  UINT message;
};

const ControlCommand kCommands[] = {
    {'A', WM_PIPEMAXIMIZE}, {'B', WM_PIPEREBOOT},   {'E', WM_PIPERESTORE}, {'H', WM_PIPEHALT},
    {'I', WM_PIPEMINIMIZE}, {'R', WM_PIPECONTINUE}, {'S', WM_PIPESTATE},   {'X', WM_PIPEEXIT},
};

NamedPipeServer* gServer;
// Serialises the writes of the GUI thread with the exit path, which may run
// on any thread and frees the server.
std::mutex gLock;

UINT CommandMessage(uint8_t byte) {
  char letter = static_cast<char>(toupper(byte));
  for (const ControlCommand& command : kCommands) {
    if (command.letter == letter) return command.message;
  }
  return WM_PIPEUNKNOWN;
}

}  // namespace

void ControlPipeOpen(HWND frame, const char* boardName) {
  uint32_t error = 0;
  NamedPipeServer* server = PipeServerCreate(
      boardName, frame, &error, 0, CONTROL_PIPE_WRITE_TIMEOUT, CONTROL_PIPE_BUFFER_SIZE,
      CONTROL_PIPE_BUFFER_SIZE, ControlPipeConnect, ControlPipeData, PIPE_CLIENTS_LOCAL);
  if (!server) {
    char text[512];
    FatalExit("Unable to create pipe %s: %s", boardName,
              SystemErrorMessage(error, text, sizeof text));
  }
  std::lock_guard<std::mutex> hold(gLock);
  gServer = server;
}

void ControlPipeSend(const char* text) {
  std::lock_guard<std::mutex> hold(gLock);
  if (gServer) PipeServerWrite(gServer, text, static_cast<uint32_t>(strlen(text)));
}

void ControlPipeClose() {
  NamedPipeServer* server;
  {
    std::lock_guard<std::mutex> hold(gLock);
    server = gServer;
    gServer = nullptr;
  }
  PipeServerClose(server);
}

void ControlPipeConnect(NamedPipeServer* server) {
  if (server->connected) PostMessageA(static_cast<HWND>(server->context), WM_PIPECONNECT, 0, 0);
}

void ControlPipeData(NamedPipeServer* server, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; i++)
    PostMessageA(static_cast<HWND>(server->context), CommandMessage(data[i]), 0, 0);
}
