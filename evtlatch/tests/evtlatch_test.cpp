// EVTLATCH.DLL loaded by a process under Wine: its names and ordinals, the
// calls without a service, the registration and start of the service from
// the driver file, and GetData released by a change and by an abort.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "evtlatch/evtlatch.h"
#include "sim/boarddrv/boarddrvservice.h"
#include "sim/evtlatchdrv/evtlatchsim.h"
#include "testsupport/programrun.h"
#include "testsupport/waits.h"

namespace {


// Loads the library into the test process and calls it through its exported names, while a second
// handle on the driver's device plays the hardware: it raises changes and reads how many requests
// wait. Each test first arranges the service and the driver file, then loads the library, because
// the library tries to open its device once per load and keeps the outcome. A blocking call runs
// on a thread of its own, and the test waits until the driver has queued it before releasing it by
// a change or an abort. DriverImage gives the path where the tests place, copy or delete the
// driver file.
std::string DriverImage() {
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  return std::string(system) + "\\drivers\\EVTLATCH.sys";
}

// The library loaded for one test: a fresh load opens the device anew.
struct Library {
  // Must stay the first member: the function pointers below are initialised in declaration order
  // and look their names up in this module.
  HMODULE module = LoadLibraryA(BinPath("EVTLATCH.DLL").c_str());
  ~Library() {
    if (module) FreeLibrary(module);
  }
  // Gives null for a name that is not exported. The step through void (*)() is there because
  // compilers that warn about casts between unlike function types accept that type as a neutral
  // one.
  template <typename T>
  T Call(const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }
  EvlGetMaxCardsCall getMaxCards = Call<EvlGetMaxCardsCall>("EVL_GetMaxCards");
  EvlGetCardsCall getCards = Call<EvlGetCardsCall>("EVL_GetCards");
  EvlGetDataCall getData = Call<EvlGetDataCall>("EVL_GetData");
  EvlGetLastDataCall getLastData = Call<EvlGetLastDataCall>("EVL_GetLastData");
  EvlAbortRequestCall abortRequest = Call<EvlAbortRequestCall>("EVL_AbortRequest");
};

// Two filled entries of the eight; the rest stay zero. The 0x77 differs from the 0x11 the library
// writes, so a missing stamp would show.
CardList TwoCards() {
  CardList list = {};
  list.count = 2;
  list.driverVersion = 0x14;
  list.libraryVersion = 0x77;  // the library stamps its own
  list.cards[0] = {0, 0xD000, 0x0108, 11, 0};
  list.cards[1] = {0, 0xD400, 0x0110, 5, 0};
  return list;
}

// The stand-in's device, for its private codes.
struct Wire {
  // Opened without FILE_FLAG_OVERLAPPED, so the control calls below may pass no OVERLAPPED and
  // return when finished. The device must already exist, so a Wire is made after a library call
  // has started the service.
  HANDLE device = CreateFileA("\\\\.\\EVTLATCH", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ~Wire() {
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  }
  bool Change(uint32_t card, uint8_t status, uint16_t data) {
    EvlSimChange change = {card, status, 0, data};
    DWORD bytes;
    return DeviceIoControl(device, IOCTL_EVLSIM_CHANGE, &change, sizeof change, nullptr, 0, &bytes, nullptr);
  }
  // Waits until count GETDATA requests are queued in the driver.
  bool WaitPending(uint32_t count) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS; Sleep(2)) {
      uint32_t pending = 0;
      DWORD bytes;
      // A refused control code ends the wait at once instead of using up the time limit.
      if (!DeviceIoControl(device, IOCTL_EVLSIM_PENDING, nullptr, 0, &pending, sizeof pending, &bytes, nullptr)) {
        return false;
      }
      if (pending == count) return true;
    }
    return false;
  }
};

// The configuration of the service as the library registered it.
QUERY_SERVICE_CONFIGA ServiceConfig(std::string* image) {
  QUERY_SERVICE_CONFIGA result = {};
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceA(manager, "EVTLATCH", SERVICE_QUERY_CONFIG);
  // The call puts the strings behind the structure in the same buffer, so the buffer needs room
  // beyond the structure; the union also gives the bytes its alignment.
  union {
    QUERY_SERVICE_CONFIGA config;
    char bytes[8192];
  } buffer;
  DWORD needed;
  if (service && QueryServiceConfigA(service, &buffer.config, sizeof buffer, &needed)) {
    // The string pointers in this copy point into the local buffer, so callers may use just the
    // numeric fields; the image path is handed out as a string of its own.
    result = buffer.config;
    *image = buffer.config.lpBinaryPathName;
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

TEST(EvtLatch, FifteenNamesUnderTheirOrdinals) {
  Library library;
  ASSERT_TRUE(library.module);
  struct Row {
    int ordinal;
    const char* name;
  };
  static const Row ROWS[] = {
      {1, "VB_EVL_AbortRequest"}, {2, "VB_EVL_GetLastData"}, {3, "VB_EVL_GetData"},   {4, "VB_EVL_GetCards"},
      {5, "VB_EVL_GetMaxCards"},  {6, "_EVL_AbortRequest"},  {7, "_EVL_GetLastData"}, {8, "_EVL_GetData"},
      {9, "_EVL_GetCards"},       {10, "_EVL_GetMaxCards"},  {11, "EVL_AbortRequest"}, {12, "EVL_GetLastData"},
      {13, "EVL_GetData"},        {14, "EVL_GetCards"},      {15, "EVL_GetMaxCards"},
  };
  for (const Row& row : ROWS) {
    FARPROC byName = GetProcAddress(library.module, row.name);
    EXPECT_TRUE(byName) << row.name;
    // Equal addresses show that name and ordinal lead to the same export, not merely that both
    // exist.
    EXPECT_EQ(byName, GetProcAddress(library.module, MAKEINTRESOURCEA(row.ordinal))) << row.name;
  }
  EXPECT_FALSE(GetProcAddress(library.module, MAKEINTRESOURCEA(16)));
  // The VB_ name is __stdcall but is called through a __cdecl type. That works here because
  // without arguments neither side has anything to remove from the stack.
  for (const char* name : {"EVL_GetMaxCards", "_EVL_GetMaxCards", "VB_EVL_GetMaxCards"}) {
    EXPECT_EQ(library.Call<EvlGetMaxCardsCall>(name)(), 8) << name;
  }
}

TEST(EvtLatch, NoDriverEveryCallFails) {
  BoardDriverService service("EVTLATCH", nullptr, "EVTLATCH.sys");
  ASSERT_TRUE(service.Clear());
  // Without the file, the service the library registers cannot start, so its second open fails as
  // well.
  DeleteFileA(DriverImage().c_str());
  Library library;
  ASSERT_TRUE(library.module);
  // Filled beforehand, so that the count of 2 checked below shows that the failed call left the
  // list's other contents alone.
  CardList list = TwoCards();
  EXPECT_EQ(library.getCards(&list), 0);
  EXPECT_EQ(list.libraryVersion, 0x11) << "stamped also when the call fails";
  EXPECT_EQ(list.count, 2u);
  InterruptData data = {};
  EXPECT_EQ(library.getData(&data), 0);
  EXPECT_EQ(library.getLastData(&data), 0);
  EXPECT_EQ(library.abortRequest(), 0u);
  EXPECT_EQ(library.getMaxCards(), 8);
}

TEST(EvtLatch, RegistersAndStartsTheServiceFromTheDriverFile) {
  BoardDriverService service("EVTLATCH", nullptr, "EVTLATCH.sys");
  CardList configured = TwoCards();
  service.SetBinary("CardList", &configured, sizeof configured);
  ASSERT_TRUE(service.Stage(DriverImage())) << service.error();

  Library library;
  ASSERT_TRUE(library.module);
  CardList list = {};
  ASSERT_NE(library.getCards(&list), 0);
  // The driver returns the configured list as it is, apart from the version the library
  // overwrites: 0x77 becomes 0x11. The comparison covers the whole 108-byte record.
  CardList expected = configured;
  expected.libraryVersion = 0x11;
  EXPECT_EQ(memcmp(&list, &expected, sizeof list), 0);

  std::string image;
  QUERY_SERVICE_CONFIGA config = ServiceConfig(&image);
  EXPECT_EQ(config.dwServiceType, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(config.dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config.dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_STRCASEEQ(image.c_str(), "%SystemRoot%\\System32\\Drivers\\EVTLATCH.sys");

  Wire wire;
  ASSERT_NE(wire.device, INVALID_HANDLE_VALUE);
  InterruptData data;
  // The 0xEE fill makes sure that the status of 0 checked below came from the driver.
  memset(&data, 0xEE, sizeof data);
  ASSERT_NE(library.getLastData(&data), 0);
  EXPECT_EQ(data.cards[1].status, 0);

  // A change while no request waits answers the next request at once.
  ASSERT_TRUE(wire.Change(1, 2, 0xBEEF));
  ASSERT_NE(library.getData(&data), 0);
  // Bit n stands for card n, so a change on card 1 gives 1 << 1 = 2. Its data 0xBEEF arrives
  // split, 0xEF low and 0xBE high.
  EXPECT_EQ(data.mask, 2u);
  EXPECT_EQ(data.cards[1].status, 2);
  EXPECT_EQ(data.cards[1].dataLow, 0xEF);
  EXPECT_EQ(data.cards[1].dataHigh, 0xBE);

  // A waiting request is released by a change on another card.
  InterruptData released = {};
  int result = -1;
  std::thread waiter([&] { result = library.getData(&released); });
  // Without this wait the change could come before the request, which would then be answered at
  // once and never be tested as a waiting one.
  ASSERT_TRUE(wire.WaitPending(1));
  ASSERT_TRUE(wire.Change(0, 1, 0x1234));
  waiter.join();
  EXPECT_NE(result, 0);
  EXPECT_EQ(released.mask, 1u);
  EXPECT_EQ(released.cards[0].dataLow | released.cards[0].dataHigh << 8, 0x1234);
  EXPECT_EQ(released.cards[1].dataHigh, 0xBE) << "the other card's inputs as they stand";

  // And by an abort from another thread, with no data.
  std::thread aborted([&] { result = library.getData(&released); });
  ASSERT_TRUE(wire.WaitPending(1));
  EXPECT_EQ(library.abortRequest(), 1u);
  aborted.join();
  // The aborted request completes as a failure, so getData gives 0 although the abort itself
  // reported 1.
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(wire.WaitPending(0));
}

TEST(EvtLatch, ExistingServiceStartedOnlyWhenItIsTheDriver) {
  struct Case {
    const char* image;  // "" for the expected one
    bool reached;
  };
  static const Case CASES[] = {{"%SystemRoot%\\System32\\Drivers\\EVTLATCH.sys", true},
                               {"%SystemRoot%\\System32\\Drivers\\OTHER.sys", false}};
  for (const Case& c : CASES) {
    BoardDriverService service("EVTLATCH", nullptr, "EVTLATCH.sys");
    CardList configured = TwoCards();
    service.SetBinary("CardList", &configured, sizeof configured);
    ASSERT_TRUE(service.Stage(DriverImage())) << service.error();
    std::string other = DriverImage();
    other.replace(other.size() - strlen("EVTLATCH.sys"), std::string::npos, "OTHER.sys");
    // The other image is a real copy of the driver, so a refusal comes from the differing path and
    // not from a missing file.
    ASSERT_TRUE(CopyFileA(DriverImage().c_str(), other.c_str(), FALSE));
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // The service now exists but is not running. The library's own CreateServiceA therefore fails,
    // and it takes the path that opens the service and compares type and image.
    SC_HANDLE made = CreateServiceA(manager, "EVTLATCH", "EVTLATCH", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, c.image, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_TRUE(made) << GetLastError();
    CloseServiceHandle(made);
    CloseServiceHandle(manager);
    {
      // The inner scope unloads the library, and with it closes its device, before the copy is
      // deleted and the next case sets up the service again.
      Library library;
      CardList list = {};
      EXPECT_EQ(library.getCards(&list) != 0, c.reached) << c.image;
    }
    DeleteFileA(other.c_str());
  }
}

}  // namespace
