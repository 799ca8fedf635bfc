// The network log-in: the platform's connect call gets the server's
// inter-process share, the user and the password as arguments of their own;
// the password is wiped after the call and the exit cancels the connection.
#include "termlink/login.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/memory.h"
#include "termlink/tlsettings.h"
#include "termlink/tlstate.h"

namespace {

// The strings are copies, since the log-in wipes the password once the connect call returns. A
// null password and an empty one both end up as "" in password, so passwordNull alone tells them
// apart.
struct Call {
  std::string remote;
  bool passwordNull;
  std::string password, user;
  DWORD flags;
};
std::vector<Call> gConnects;
std::vector<std::string> gCancels;

DWORD APIENTRY RecordConnect(NETRESOURCEA* resource, const char* password, const char* user, DWORD flags) {
  gConnects.push_back({resource->lpRemoteName ? resource->lpRemoteName : "", password == nullptr,
                       password ? password : "", user ? user : "", flags});
  // A failed connection is enough here: the first test still expects the log-out to cancel it.
  return ERROR_NO_NETWORK;
}

DWORD APIENTRY RecordCancel(const char* name, DWORD, BOOL) {
  gCancels.push_back(name);
  return 0;
}

class NetworkLogIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTermlinkState();
    gConnects.clear();
    gCancels.clear();
    gNetConnect = RecordConnect;
    gNetCancel = RecordCancel;
  }
  void TearDown() override {
    // The log-out comes before the platform's calls are put back, so that a cancel it makes lands
    // in RecordCancel and not in the real network.
    TermlinkLogOut();
    gNetConnect = WNetAddConnection2A;
    gNetCancel = WNetCancelConnection2A;
    ResetTermlinkState();
  }
};

TEST_F(NetworkLogIn, TheCredentialsGoAsArgumentsAndThePasswordIsWipedAfterTheCall) {
  // The prefix becomes \\LABHOST\pipe\, and the log-in swaps its pipe folder for IPC$ to name the
  // share.
  gTermlink.pipePrefix = ServerPipePrefix("LABHOST");
  gTermlink.user = DuplicateString("operator");
  gTermlink.password = DuplicateString("two words");
  TermlinkLogIn();
  ASSERT_EQ(gConnects.size(), 1u);
  EXPECT_EQ(gConnects[0].remote, "\\\\LABHOST\\IPC$");
  EXPECT_EQ(gConnects[0].user, "operator");
  EXPECT_EQ(gConnects[0].password, "two words");
  EXPECT_EQ(gConnects[0].flags, 0u) << "not remembered in the profile";
  EXPECT_EQ(gTermlink.password, nullptr) << "used for this call alone";
  TermlinkLogOut();
  EXPECT_EQ(gCancels, std::vector<std::string>{"\\\\LABHOST\\IPC$"}) << "the exit cancels the connection";
}

TEST_F(NetworkLogIn, WithoutAPasswordTheCallGetsAnEmptyOneAndWithoutAUserNone) {
  // This form of the server already ends in its pipe folder and gives the same prefix as the bare
  // name.
  gTermlink.pipePrefix = ServerPipePrefix("\\\\LABHOST\\pipe");
  TermlinkLogIn();
  EXPECT_TRUE(gConnects.empty()) << "no User, no log-in";
  // Only the user is added between the two log-ins, so the single recorded call comes from the
  // second.
  gTermlink.user = DuplicateString("operator");
  TermlinkLogIn();
  ASSERT_EQ(gConnects.size(), 1u);
  EXPECT_FALSE(gConnects[0].passwordNull) << "an empty password, not the default one";
  EXPECT_EQ(gConnects[0].password, "");
}

}  // namespace
