/*
 * Runs the request-thread loop with test devices on a simulated board, so that a test can see
 * which thread served what. SetUp publishes the fixture's log and shared record through file
 * globals, because device operations and the thread body are plain functions that get no fixture
 * pointer. A raised request reaches TestRequest, which writes the log that the test waits on.
 * TearDown ends the threads before it frees what they use.
 */
#include "core/framework/tests/requestthreads.h"

#include "core/board/boarddriver.h"
#include "core/config/settings.h"
#include "core/framework/requests.h"
#include "core/util/memory.h"
#include "testsupport/boardroad.h"
#include "testsupport/testing.h"
#include "testsupport/unitfixture.h"
#include "testsupport/waits.h"

namespace {

RequestLog* gLog;
HANDLE gEntered;  // auto-reset: a blocking request began
HANDLE gRelease;  // manual-reset: blocked requests go on
RequestThread* gShared;

// Logs a blocking request only after its wait, so WaitServed does not count it while it is held;
// entered() shows that it began.
uint32_t TestRequest(Unit* unit, UnitRequest* request) {
  if (request->code == TEST_REQUEST_BLOCK) {
    SetEvent(gEntered);
    WaitForSingleObject(gRelease, HANG_WAIT_MS);
  }
  gLog->Served({unit, request->code, request->argument, GetCurrentThreadId()});
  return 1;
}

void SharedStart(Unit* unit) { BindRequestThread(gShared, unit, 1); }
void OwnStart(Unit* unit) { BindRequestThread(static_cast<RequestThread*>(unit->privateRecord), unit, 0); }

// Runs the loop; a fatal call (the recording hook throws) ends the thread
// and is recorded instead of ending the test program.
void GuardedBody(RequestThread* thread) {
  try {
    RequestThreadMain(thread);
  } catch (const HookCall& call) {
    gLog->Fatal({call.message, thread->index});
  }
}

}  // namespace

DeviceType gSharedType = {"Shared", DEVICE_KIND_CHARACTER, nullptr, nullptr, SharedStart, TestRequest, nullptr, nullptr, nullptr};
DeviceType gOwnType = {"Own", DEVICE_KIND_DISK, nullptr, nullptr, OwnStart, TestRequest, nullptr, nullptr, nullptr};

void RequestLog::Served(const ServedRequest& request) {
  {
    // The inner scope drops the lock before the notify, so a woken waiter need not block on it
    // again.
    std::lock_guard<std::mutex> hold(lock_);
    served_.push_back(request);
  }
  changed_.notify_all();
}

void RequestLog::Fatal(const ThreadFatal& fatal) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    fatals_.push_back(fatal);
  }
  changed_.notify_all();
}

bool RequestLog::WaitServed(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  // Counts from the start of the test, not of the call: after two served requests WaitServed(3)
  // needs one more, while WaitServed(2) returns at once.
  return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return served_.size() >= count; });
}

bool RequestLog::WaitFatal(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return fatals_.size() >= count; });
}

std::vector<ServedRequest> RequestLog::served() {
  std::lock_guard<std::mutex> hold(lock_);
  return served_;
}

std::vector<ThreadFatal> RequestLog::fatals() {
  std::lock_guard<std::mutex> hold(lock_);
  return fatals_;
}

void RequestThreadFixture::SetUp() {
  gLog = &log_;
  gShared = &shared_;
  gEntered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  gRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gRequestThreadBody = GuardedBody;
  sim_ = new SimTestBoard(SimDefaultScenario(2), "FwReq");
  ASSERT_NE(OpenBoard(sim_->name().c_str()), INVALID_HANDLE_VALUE);
  SetTestBoardName(sim_->name().c_str());
}

void RequestThreadFixture::TearDown() {
  // Comes first because a thread still blocked inside TestRequest would otherwise stay there until
  // HANG_WAIT_MS runs out.
  Release();
  CloseBoardAndEndRequestThreads();  // every wait fails: the threads end
  for (DeviceType* type : {&gSharedType, &gOwnType}) DeleteUnitsOf(type);
  for (RequestThread* record : own_) FreeMemory(record);
  delete sim_;
  CloseHandle(gEntered);
  CloseHandle(gRelease);
  SetTestBoardName(nullptr);
}

Unit* RequestThreadFixture::MakeUnit(DeviceType* type) {
  // A new controller for each unit lets them all be number 0, as numbers must be unique only
  // within a controller.
  Controller* controller = CreateController(type, nullptr);
  Unit* unit = CreateUnit(controller, 0, nullptr);
  if (type == &gOwnType) {
    RequestThread* record = AllocateRecord<RequestThread>();
    record->stackWords = 2048;
    own_.push_back(record);
    // Has to be set before Start, since OwnStart takes the thread record from here.
    unit->privateRecord = record;
  }
  type->Start(unit);
  return unit;
}

RequestThread* RequestThreadFixture::ThreadOf(Unit* unit) { return gPhysicalUnitTable[unit->physicalIndex].thread; }

void RequestThreadFixture::Raise(Unit* unit, uint16_t code, uint32_t argument) {
  ASSERT_TRUE(SimRaiseRequest(board(), {unit->physicalIndex, code, argument}));
}

void RequestThreadFixture::Release() { SetEvent(gRelease); }

HANDLE RequestThreadFixture::entered() const { return gEntered; }
