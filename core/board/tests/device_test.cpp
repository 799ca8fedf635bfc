// The real board device, as the product links it: no board is installed
// here, so the open fails the way the system reports a missing device.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/board/boarddriver.h"
#include "core/log/syserror.h"

TEST(RealBoardDevice, ANameWithNoDeviceFailsWithTheSystemsErrorAndFreesTheMutex) {
  std::string name = "CorvanNoBoard" + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(OpenBoard(name.c_str()), INVALID_HANDLE_VALUE);
  DWORD error = GetLastError();
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  char text[256];
  EXPECT_STRNE(SystemErrorMessage(error, text, sizeof text), "");
  EXPECT_EQ(BoardHandle(), INVALID_HANDLE_VALUE);
  CloseBoard();
  // The board's mutex went with CloseBoard: no one holds the name.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, ("CORVANNOBOARD" + std::to_string(GetCurrentProcessId())).c_str());
  EXPECT_EQ(mutex, nullptr);
  if (mutex) CloseHandle(mutex);
}
