// The exit path closes the request flow before it deletes the units: the
// request being served finishes, later ones reach no unit, and every
// thread that wakes ends. (In a program of its own: the gate closes once.)
#include <gtest/gtest.h>

#include "core/framework/requestflow.h"
#include "core/framework/requests.h"
#include "core/framework/tests/requestthreads.h"
#include "testsupport/waits.h"

using RequestFlow = RequestThreadFixture;

TEST_F(RequestFlow, AClosedFlowLetsTheRequestInHandFinishServesNoOtherAndEndsItsThreads) {
  Unit* shared = MakeUnit(&gSharedType);
  Unit* own = MakeUnit(&gOwnType);
  Raise(shared, TEST_REQUEST_BLOCK, 1);
  ASSERT_EQ(WaitForSingleObject(entered(), HANG_WAIT_MS), WAIT_OBJECT_0);

  HANDLE idle = CloseRequestFlow();
  EXPECT_EQ(WaitForSingleObject(idle, 200), WAIT_TIMEOUT) << "a request is still being served";
  Release();
  EXPECT_EQ(WaitForSingleObject(idle, HANG_WAIT_MS), WAIT_OBJECT_0);

  Raise(own, REQUEST_LINE_OUTPUT, 2);
  EXPECT_EQ(WaitForSingleObject(ThreadOf(own)->thread, HANG_WAIT_MS), WAIT_OBJECT_0);
  Raise(shared, REQUEST_LINE_OUTPUT, 3);
  EXPECT_EQ(WaitForSingleObject(shared_.thread, HANG_WAIT_MS), WAIT_OBJECT_0);
  std::vector<ServedRequest> served = log_.served();
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].argument, 1u);
  EXPECT_TRUE(log_.fatals().empty());
}
