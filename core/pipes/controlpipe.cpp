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

// The clients by serial number: the server thread counts them and their
// messages, the frame takes the messages.
std::mutex gClientLock;
uint32_t gLastClient;       // the serial of the latest client
uint32_t gConnectedClient;  // the client connected now; 0 none
uint32_t gQueued;           // its messages posted and not yet taken

// Posts one message of the connected client, unless it already has the
// most messages waiting; false when the message was dropped.
bool PostForClient(HWND frame, UINT message) {
  uint32_t client;
  {
    std::lock_guard<std::mutex> hold(gClientLock);
    if (!gConnectedClient || gQueued >= CONTROL_PIPE_QUEUE_LIMIT) return false;
    gQueued++;
    client = gConnectedClient;
  }
  if (PostMessageA(frame, message, client, 0)) return true;
  std::lock_guard<std::mutex> hold(gClientLock);
  if (client == gConnectedClient && gQueued) gQueued--;
  return false;
}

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
              SystemErrorReason(error, text, sizeof text));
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
  std::lock_guard<std::mutex> hold(gClientLock);
  gConnectedClient = 0;
}

bool ControlPipeTakeMessage(WPARAM client) {
  std::lock_guard<std::mutex> hold(gClientLock);
  if (client == 0 || client != gConnectedClient) return false;
  if (gQueued) gQueued--;
  return true;
}

void ControlPipeConnect(NamedPipeServer* server) {
  {
    std::lock_guard<std::mutex> hold(gClientLock);
    gConnectedClient = 0;
    gQueued = 0;
    if (!server->connected) return;
    if (++gLastClient == 0) gLastClient = 1;
    gConnectedClient = gLastClient;
  }
  PostForClient(static_cast<HWND>(server->context), WM_PIPECONNECT);
}

void ControlPipeData(NamedPipeServer* server, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    if (!PostForClient(static_cast<HWND>(server->context), CommandMessage(data[i]))) return;
  }
}
