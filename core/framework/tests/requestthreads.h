// Request threads against the simulated board: a board opened on the host
// side for each test, test device types that record what they serve, and
// the guard that turns a fatal call on a request thread into a record.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/framework/requestthread.h"
#include "sim/board/simtesting.h"

// A request as a test type's Request operation saw it.
struct ServedRequest {
  Unit* unit;
  uint16_t code;
  uint32_t argument;
  DWORD threadId;
};

// A fatal call that ended a request thread.
struct ThreadFatal {
  std::string message;
  uint16_t threadIndex;
};

// What the request threads of the running test did. Request operations and
// the guard write it from their threads.
class RequestLog {
 public:
  void Served(const ServedRequest& request);
  void Fatal(const ThreadFatal& fatal);
  // Wait until that many requests (fatal calls) were recorded; false after
  // 10 s.
  bool WaitServed(size_t count);
  bool WaitFatal(size_t count);
  std::vector<ServedRequest> served();
  std::vector<ThreadFatal> fatals();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<ServedRequest> served_;
  std::vector<ThreadFatal> fatals_;
};

// Requests with this code block in the type's Request until the test
// releases them (RequestThreadFixture::Release).
constexpr uint16_t TEST_REQUEST_BLOCK = 100;

// Two test types: "Shared" (every unit on one static thread record) and
// "Own" (a record in each unit's private record). Their Request records the
// request; TEST_REQUEST_BLOCK first signals entered() and waits.
extern DeviceType gSharedType;
extern DeviceType gOwnType;

class RequestThreadFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A unit of the type, bound as the type binds: Shared to the fixture's
  // shared record (priority 15, 512 words, flag 1), Own to a record of its
  // own (priority 0, 2048 words, flag 0).
  Unit* MakeUnit(DeviceType* type);
  // The record a unit was bound to.
  RequestThread* ThreadOf(Unit* unit);

  void Raise(Unit* unit, uint16_t code, uint32_t argument);
  void Release();  // lets every blocked request go on
  HANDLE entered() const;

  SimBoard* board() const { return sim_->board(); }
  const std::string& boardName() const { return sim_->name(); }

  RequestLog log_;
  RequestThread shared_{0, 15, 512, 0, nullptr, nullptr};

 private:
  SimTestBoard* sim_ = nullptr;
  std::vector<RequestThread*> own_;
};
