// A named-pipe server for one client at a time: a thread of its own waits for
// the client, hands what it sends to a data callback and reports its coming
// and going to a connect callback; writes go out asynchronously from the
// callers' threads, one at a time.
#pragma once
#include <windows.h>

#include <cstdint>

struct NamedPipeServer;

// Called on the server thread after a client connected and after it left;
// the server's connected field tells which.
typedef void (*PipeConnectCallback)(NamedPipeServer* server);
// Called on the server thread with each chunk read from the client.
typedef void (*PipeDataCallback)(NamedPipeServer* server, const uint8_t* data, uint32_t count);

// Results of PipeServerWrite besides the system's own write errors.
constexpr uint32_t PIPE_WRITE_DONE = 0;       // written (or completed at once)
constexpr uint32_t PIPE_WRITE_PENDING = 997;  // under way; completes by itself
constexpr uint32_t PIPE_NO_CLIENT = 233;      // no client connected
constexpr uint32_t PIPE_TOO_LONG = 111;       // more bytes than the output size
constexpr uint32_t PIPE_WRITE_BUSY = 231;     // the previous write is unfinished

// Who may open the pipe.
enum PipeClients : uint32_t {
  PIPE_CLIENTS_ANY = 0,    // local and remote (authenticated) clients
  PIPE_CLIENTS_LOCAL = 1,  // network logons are refused
};

// The pipe's access rule: an absolute security descriptor and its list.
struct PipeAccessRule {
  SECURITY_DESCRIPTOR descriptor;
  ACL* acl;
};

struct NamedPipeServer {
  char* path;  // "\\.\pipe\" followed by the name
  void* context;
  HANDLE pipe;
  HANDLE thread;
  uint32_t threadId;
  uint32_t multiPoint;  // always 0
  uint32_t instances;   // always 1
  volatile LONG connected;
  OVERLAPPED connectRequest;
  uint8_t* inputBuffer;
  uint32_t inputSize;
  OVERLAPPED readRequest;
  uint8_t* outputBuffer;
  uint32_t outputSize;      // the largest write accepted
  OVERLAPPED writeRequest;  // its event is set while no write is in progress
  uint32_t writeTimeout;    // ms a write waits for the previous one
  volatile LONG writeBusy;  // the last attempt found the previous write unfinished
  PipeAccessRule securityDescriptor;
  PipeConnectCallback connectCallback;
  PipeDataCallback dataCallback;
  // Held from the wait for the write event to the start of the write, so
  // that writers on several threads never share the output buffer.
  HANDLE writeLock;
  HANDLE stopEvent;       // set by PipeServerClose
  volatile LONG holders;  // the owner and the server thread; the last frees
};

// Creates the pipe, as the first and only instance of its name, and starts
// its thread. On failure (also when the name is already taken, by this or
// any other process) stores the system error code in *error, releases what
// was created and returns null. A nonzero multiPoint ends the program.
NamedPipeServer* PipeServerCreate(const char* name, void* context, uint32_t* error,
                                  uint32_t multiPoint, uint32_t writeTimeout, uint32_t inputSize,
                                  uint32_t outputSize, PipeConnectCallback connectCallback,
                                  PipeDataCallback dataCallback,
                                  PipeClients clients = PIPE_CLIENTS_ANY);

// Starts writing count bytes; one of the PIPE_ results or a system error.
// Safe from several threads at once. The system cancels a write still under
// way when the thread that started it ends, so writers are long-lived threads.
uint32_t PipeServerWrite(NamedPipeServer* server, const void* data, uint32_t count);

// Ends the server thread, lets a write still under way finish (waiting at
// most the write time-out), closes the pipe (data already written stays
// readable by the client) and frees the server. May be called from the
// server's own callbacks; no write may run during or after the call. A thread
// held in a callback for long is not waited for: it frees the server itself
// once the callback returns.
void PipeServerClose(NamedPipeServer* server);

// Builds the access rule; false with the system error in *error.
bool PipeAccessRuleBuild(PipeAccessRule* rule, PipeClients clients, uint32_t* error);
void PipeAccessRuleFree(PipeAccessRule* rule);
