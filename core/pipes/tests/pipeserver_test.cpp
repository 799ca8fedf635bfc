#include "core/pipes/pipeserver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/pipes/tests/accesslist.h"
#include "testsupport/pipeclient.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

namespace {

// What the callbacks saw, in order: "+" connected, "-" gone, "d:<bytes>" data.
struct CallbackLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::string data;                      // every chunk, joined
  NamedPipeServer* closeFrom = nullptr;  // closed from the data callback when set

  void Add(const std::string& event, const std::string& bytes = "") {
    {
      std::lock_guard<std::mutex> hold(lock);
      events.push_back(event);
      data += bytes;
    }
    changed.notify_all();
  }
  // Waits until the log holds the given number of connect events and data.
  bool WaitFor(size_t connects, size_t bytes) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] {
      size_t n = 0;
      for (auto& e : events) n += e == "+" || e == "-";
      return n >= connects && data.size() >= bytes;
    });
  }
  // The events with adjacent data chunks merged (chunking is the system's).
  std::vector<std::string> Merged() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> out;
    for (auto& e : events) {
      if (e[0] == 'd' && !out.empty() && out.back()[0] == 'd')
        out.back() += e.substr(2);
      else
        out.push_back(e);
    }
    return out;
  }
};

void OnConnect(NamedPipeServer* server) {
  static_cast<CallbackLog*>(server->context)->Add(server->connected ? "+" : "-");
}

void OnData(NamedPipeServer* server, const uint8_t* data, uint32_t count) {
  auto* log = static_cast<CallbackLog*>(server->context);
  std::string bytes(reinterpret_cast<const char*>(data), count);
  log->Add("d:" + bytes, bytes);
  if (log->closeFrom == server) PipeServerClose(server);
}

struct Server {
  std::string name = UniquePipeName("server");
  CallbackLog log;
  NamedPipeServer* server = nullptr;
  uint32_t error = 12345;

  explicit Server(uint32_t writeTimeout = 100, uint32_t inputSize = 64, uint32_t outputSize = 64,
                  PipeClients clients = PIPE_CLIENTS_ANY) {
    server = PipeServerCreate(name.c_str(), &log, &error, 0, writeTimeout, inputSize, outputSize,
                              OnConnect, OnData, clients);
  }
  ~Server() { PipeServerClose(server); }
  uint32_t Write(const std::string& bytes) {
    return PipeServerWrite(server, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Waits until the server thread has reported a client connected.
  bool WaitConnected(size_t connects) { return log.WaitFor(connects, 0); }
};

TEST(PipeServer, ConnectSendDisconnectReconnectInOrder) {
  Server s;
  ASSERT_NE(s.server, nullptr);
  EXPECT_EQ(s.error, 0u);
  EXPECT_EQ(std::string(s.server->path), "\\\\.\\pipe\\" + s.name);
  {
    PipeClient client;
    ASSERT_TRUE(client.Open(s.name)) << client.error();
    ASSERT_TRUE(client.Write("hello"));
    ASSERT_TRUE(s.log.WaitFor(1, 5));
  }
  ASSERT_TRUE(s.log.WaitFor(2, 5));
  EXPECT_EQ(s.server->connected, 0);

  PipeClient again;
  ASSERT_TRUE(again.Open(s.name)) << again.error();
  ASSERT_TRUE(s.WaitConnected(3));
  EXPECT_EQ(s.Write("reply"), PIPE_WRITE_DONE);
  EXPECT_EQ(again.Read(5), "reply");
  ASSERT_TRUE(again.Write("again"));
  ASSERT_TRUE(s.log.WaitFor(3, 10));
  again.Close();
  ASSERT_TRUE(s.log.WaitFor(4, 10));
  EXPECT_EQ(s.log.Merged(), (std::vector<std::string>{"+", "d:hello", "-", "+", "d:again", "-"}));
}

TEST(PipeServer, WriteResults) {
  Server s(200, 64, 16);
  ASSERT_NE(s.server, nullptr);
  // No client: refused and nothing is kept for a later client.
  EXPECT_EQ(s.Write("lost"), PIPE_NO_CLIENT);
  PipeClient client;
  ASSERT_TRUE(client.Open(s.name));
  ASSERT_TRUE(s.WaitConnected(1));
  EXPECT_EQ(s.Write(std::string(17, 'x')), PIPE_TOO_LONG);
  std::string full(16, 'a'), more(16, 'b');
  // The client reads nothing, so the second write fills the pipe and waits.
  EXPECT_EQ(s.Write(full), PIPE_WRITE_DONE);
  EXPECT_EQ(s.Write(more), PIPE_WRITE_PENDING);
  EXPECT_EQ(s.Write("c"), PIPE_WRITE_BUSY);  // after the write time-out
  EXPECT_EQ(s.Write("c"), PIPE_WRITE_BUSY);  // at once: busy was noted
  EXPECT_EQ(client.Read(32), full + more);
  ASSERT_EQ(WaitForSingleObject(s.server->writeRequest.hEvent, HANG_WAIT_MS), WAIT_OBJECT_0);
  EXPECT_EQ(s.Write("d"), PIPE_WRITE_DONE);  // the pending write has gone out
  EXPECT_EQ(client.Read(1), "d");
}

TEST(PipeServer, SecondClientIsRefusedUntilTheFirstLeaves) {
  Server s;
  ASSERT_NE(s.server, nullptr);
  PipeClient first, second;
  ASSERT_TRUE(first.Open(s.name));
  ASSERT_TRUE(s.WaitConnected(1));
  EXPECT_FALSE(second.Open(s.name, 0));
  EXPECT_EQ(second.error(), static_cast<uint32_t>(ERROR_PIPE_BUSY));
  // A client waiting with the pipe's default wait waits until it is free.
  std::string path = "\\\\.\\pipe\\" + s.name;
  HANDLE waiter = CreateThread(
      nullptr, 0,
      [](void* name) -> DWORD {
        return WaitNamedPipeA(static_cast<const char*>(name), NMPWAIT_USE_DEFAULT_WAIT) ? 0 : GetLastError();
      },
      const_cast<char*>(path.c_str()), 0, nullptr);
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(WaitForSingleObject(waiter, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
  first.Close();
  ASSERT_EQ(WaitForSingleObject(waiter, HANG_WAIT_MS), WAIT_OBJECT_0);
  DWORD waited = 1;
  GetExitCodeThread(waiter, &waited);
  CloseHandle(waiter);
  EXPECT_EQ(waited, 0u);
  ASSERT_TRUE(second.Open(s.name)) << second.error();
  ASSERT_TRUE(second.Write("2"));
  ASSERT_TRUE(s.log.WaitFor(3, 1));
  EXPECT_EQ(s.log.data, "2");
}

// Writers on several threads must not share the output buffer: every
// message arrives whole, in each writer's order, and none is lost.
TEST(PipeServer, TwoThreadsWritingAtOnceLoseNothing) {
  Server s(10000, 64, 8);
  ASSERT_NE(s.server, nullptr);
  PipeClient client;
  ASSERT_TRUE(client.Open(s.name));
  ASSERT_TRUE(s.WaitConnected(1));
  constexpr int kMessages = 300;
  // The system cancels a write still under way when the thread that started
  // it ends, so the writers stay until everything has been read.
  HANDLE allRead = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto writer = [&](char tag, std::vector<uint32_t>* results) {
    for (int i = 0; i < kMessages; i++) {
      char message[8];
      snprintf(message, sizeof message, "%c%05d", tag, i);
      uint32_t result;
      while ((result = s.Write(message)) == PIPE_WRITE_BUSY) {
      }
      results->push_back(result);
    }
    WaitForSingleObject(allRead, HANG_WAIT_MS);
  };
  std::vector<uint32_t> resultsA, resultsB;
  std::thread a(writer, 'A', &resultsA), b(writer, 'B', &resultsB);
  std::string got = client.Read(2 * kMessages * 6, HANG_WAIT_MS);
  SetEvent(allRead);
  a.join();
  b.join();
  for (auto* results : {&resultsA, &resultsB}) {
    for (uint32_t r : *results) EXPECT_TRUE(r == PIPE_WRITE_DONE || r == PIPE_WRITE_PENDING) << r;
  }
  CloseHandle(allRead);
  ASSERT_EQ(got.size(), 2u * kMessages * 6);
  int next[2] = {0, 0};
  for (size_t at = 0; at < got.size(); at += 6) {
    std::string message = got.substr(at, 6);
    ASSERT_TRUE(message[0] == 'A' || message[0] == 'B') << "at " << at << ": " << message;
    int& expected = next[message[0] - 'A'];
    char want[8];
    snprintf(want, sizeof want, "%c%05d", message[0], expected++);
    ASSERT_EQ(message, want) << "at " << at;
  }
}

// The pipe is closed without discarding what was written: the client reads
// it and then sees the end. The server thread ends by itself.
TEST(PipeServer, CloseDeliversTheLastWriteAndEndsTheThread) {
  auto* s = new Server(100, 64, 64);
  std::string name = s->name;
  ASSERT_NE(s->server, nullptr);
  PipeClient client;
  ASSERT_TRUE(client.Open(s->name));
  ASSERT_TRUE(s->WaitConnected(1));
  HANDLE thread;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), s->server->thread, GetCurrentProcess(), &thread,
                              0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(s->Write("X"), PIPE_WRITE_DONE);
  delete s;  // PipeServerClose
  EXPECT_EQ(client.ReadToEnd(), "X");
  EXPECT_TRUE(client.ended());
  ASSERT_EQ(WaitForSingleObject(thread, HANG_WAIT_MS), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 0u);  // returned, not terminated
  CloseHandle(thread);
  PipeClient late;
  EXPECT_FALSE(late.Open(name, 0));
}

TEST(PipeServer, CloseFromTheServersOwnCallback) {
  CallbackLog log;
  std::string name = UniquePipeName("selfclose");
  uint32_t error;
  NamedPipeServer* server =
      PipeServerCreate(name.c_str(), &log, &error, 0, 100, 64, 64, OnConnect, OnData);
  ASSERT_NE(server, nullptr);
  HANDLE thread;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), server->thread, GetCurrentProcess(), &thread, 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  log.closeFrom = server;
  PipeClient client;
  ASSERT_TRUE(client.Open(name));
  ASSERT_TRUE(log.WaitFor(1, 0));
  EXPECT_EQ(PipeServerWrite(server, "bye", 3), PIPE_WRITE_DONE);
  ASSERT_TRUE(client.Write("close"));
  EXPECT_EQ(client.ReadToEnd(), "bye");
  EXPECT_TRUE(client.ended());
  ASSERT_EQ(WaitForSingleObject(thread, HANG_WAIT_MS), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(log.Merged(), (std::vector<std::string>{"+", "d:close"}));
}

TEST(PipeServer, CloseWithoutEverAClient) {
  Server s;
  ASSERT_NE(s.server, nullptr);
  PipeServerClose(s.server);
  s.server = nullptr;
  PipeServerClose(nullptr);
}

// A client may come and go before the server thread starts waiting; the
// system then reports that it left, which must not end the program.
TEST(PipeServer, ClientThatLeavesBeforeTheWaitIsHarmless) {
  for (int round = 0; round < 20; round++) {
    Server s;
    ASSERT_NE(s.server, nullptr);
    {
      PipeClient hasty;
      ASSERT_TRUE(hasty.Open(s.name));
    }
    PipeClient client;
    ASSERT_TRUE(client.Open(s.name)) << client.error();
    ASSERT_TRUE(client.Write("ok"));
    ASSERT_TRUE(s.log.WaitFor(1, 2));
    EXPECT_EQ(s.log.data, "ok");
  }
}

TEST(PipeServer, CreationFailures) {
  Server first;
  ASSERT_NE(first.server, nullptr);
  uint32_t error = 0;
  EXPECT_EQ(PipeServerCreate(first.name.c_str(), nullptr, &error, 0, 100, 64, 64, nullptr, nullptr),
            nullptr);
  EXPECT_TRUE(error == ERROR_PIPE_BUSY || error == ERROR_ACCESS_DENIED) << error;
  // A name another process made first, open to any number of instances:
  // refused too, so that no client reaches the squatter instead.
  std::string taken = UniquePipeName("squatted");
  HANDLE squatter = CreateNamedPipeA(("\\\\.\\pipe\\" + taken).c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 64, 64, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  error = 0;
  NamedPipeServer* behind =
      PipeServerCreate(taken.c_str(), nullptr, &error, 0, 100, 64, 64, nullptr, nullptr);
  EXPECT_EQ(behind, nullptr);
  PipeServerClose(behind);
  EXPECT_TRUE(error == ERROR_PIPE_BUSY || error == ERROR_ACCESS_DENIED) << error;
  CloseHandle(squatter);
  HookCall call = ExpectHook([&] {
    PipeServerCreate("corvan-test-multipoint", nullptr, &error, 1, 100, 64, 64, nullptr, nullptr);
  });
  EXPECT_EQ(call.message, "Multi point pipes not supported");
}

TEST(PipeServer, AccessRule) {
  Server any;
  Server local(100, 64, 64, PIPE_CLIENTS_LOCAL);
  ASSERT_NE(any.server, nullptr);
  ASSERT_NE(local.server, nullptr);
  std::vector<std::string> granted = {"allow read+write users", "allow all system",
                                      "allow all admins", "allow all account"};
  std::vector<std::string> expectAny = {"deny all anonymous"};
  expectAny.insert(expectAny.end(), granted.begin(), granted.end());
  std::vector<std::string> expectLocal = {"deny all anonymous", "deny all network"};
  expectLocal.insert(expectLocal.end(), granted.begin(), granted.end());
  EXPECT_EQ(AccessList(any.server->pipe), expectAny);
  EXPECT_EQ(AccessList(local.server->pipe), expectLocal);
  PipeClient client;
  EXPECT_TRUE(client.Open(local.name)) << client.error();  // a local client is served
}

}  // namespace
