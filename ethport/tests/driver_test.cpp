// The simulated build of the driver, loaded by Wine as a kernel service:
// its devices open, answer the control codes and move frames through the
// simulated cards, the wire and the side control device.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ethport/card/nicregs.h"
#include "ethport/tests/simservice.h"
#include "testsupport/waits.h"

namespace {

const uint8_t CARD0[6] = {0x02, 0x60, 0x8C, 0x00, 0x00, 0x01};
const uint8_t CARD1[6] = {0x02, 0x60, 0x8C, 0x00, 0x00, 0x02};
const uint8_t OUTSIDE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// A device object's characteristic (the DDK's FILE_DEVICE_SECURE_OPEN, which
// the user-mode headers lack).
constexpr uint32_t SECURE_OPEN = 0x100;

// The simulated driver as service Cvn3C90X with two cards on bus 0,
// devices 11 and 12, boards 0 and 1 taking them in that order.
class EthportDriver : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new SimService;
    std::string failure = service_->Install({{0, 11, 0x9055, 0x9055}, {0, 12, 0x9200, 0x1000}},
                                            {{"MulticastListSize", 4}});
    ASSERT_EQ(failure, "");
  }

  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void TearDown() override {
    for (HANDLE handle : handles_) CloseHandle(handle);
    handles_.clear();
  }

  HANDLE Open(const char* name) {
    HANDLE handle = OpenEthport(name);
    if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    return handle;
  }

  static SimService* service_;
  std::vector<HANDLE> handles_;
};
SimService* EthportDriver::service_;

// One control request; the status as Windows reports it (0: success).
DWORD Control(HANDLE device, DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
              DWORD* returned = nullptr) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  BOOL ok = DeviceIoControl(device, code, const_cast<void*>(in), inLength, out, outLength, &bytes, &overlapped);
  DWORD error = ok ? 0 : GetLastError();
  if (!ok && error == ERROR_IO_PENDING) {
    ok = GetOverlappedResult(device, &overlapped, &bytes, TRUE);
    error = ok ? 0 : GetLastError();
  }
  CloseHandle(overlapped.hEvent);
  if (returned != nullptr) *returned = bytes;
  return error;
}

// A read or write in flight. `error` is what Windows reports for it (0:
// success), `status` the request's own completion status.
struct Transfer {
  HANDLE device;
  OVERLAPPED overlapped = {};
  std::vector<uint8_t> buffer;
  DWORD error = 0;
  DWORD status = 0;
  DWORD bytes = 0;
  bool done = false;

  Transfer(HANDLE handle, std::vector<uint8_t> data, bool isRead) : device(handle), buffer(std::move(data)) {
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = isRead ? ReadFile(device, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped)
                     : WriteFile(device, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped);
    DWORD immediate = ok ? 0 : GetLastError();
    if (!ok && immediate != ERROR_IO_PENDING) {
      done = true;  // refused before it was queued
      error = immediate;
    }
  }
  ~Transfer() {
    if (!done) {
      CancelIoEx(device, &overlapped);
      Wait(HANG_WAIT_MS);
    }
    CloseHandle(overlapped.hEvent);
  }
  // True once the request completed (within waitMs).
  bool Wait(DWORD waitMs) {
    if (done) return true;
    if (WaitForSingleObject(overlapped.hEvent, waitMs) != WAIT_OBJECT_0) return false;
    done = true;
    status = static_cast<DWORD>(overlapped.Internal);
    bytes = static_cast<DWORD>(overlapped.InternalHigh);
    DWORD got = 0;
    error = GetOverlappedResult(device, &overlapped, &got, FALSE) ? 0 : GetLastError();
    return true;
  }
};

std::vector<uint8_t> Frame(const uint8_t destination[6], const uint8_t source[6], size_t length, uint8_t fill) {
  std::vector<uint8_t> frame(length);
  std::memcpy(frame.data(), destination, 6);
  std::memcpy(frame.data() + 6, source, 6);
  for (size_t i = 12; i < length; ++i) frame[i] = static_cast<uint8_t>(fill + i);
  return frame;
}

// Receives the card's address and broadcasts, receiver on.
void ReceiveOwn(HANDLE device) {
  uint16_t mode = 0x0005;
  ASSERT_EQ(Control(device, 0x222020, &mode, 2, nullptr, 0), 0u);
  ASSERT_EQ(Control(device, 0x222000, nullptr, 0, nullptr, 0), 0u);
}

TEST_F(EthportDriver, DeviceOpensThreeTimesAndAnswersVersionAndCardInit) {
  HANDLE handles[3];
  for (HANDLE& handle : handles) {
    handle = Open("Cvn3C90X0");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
  }
  char version[80];
  DWORD bytes = 0;
  ASSERT_EQ(Control(handles[1], 0x22202C, nullptr, 0, version, 80, &bytes), 0u);
  EXPECT_EQ(bytes, 80u);
  EXPECT_STREQ(version, "B5.30");
  uint8_t record[28] = {};
  ASSERT_EQ(Control(handles[0], 0x222024, record, 28, record, 28, &bytes), 0u);
  EXPECT_EQ(bytes, 28u);
  EXPECT_EQ(record[2], 11) << "PCI device";
  EXPECT_EQ(record[6] | (record[7] << 8), 0x9055) << "subsystem id";
  EXPECT_EQ(record[12], 4) << "100BASE-TX negotiated";
  EXPECT_EQ(0, std::memcmp(record + 14, CARD0, 6)) << "station address";
  EXPECT_EQ(record[20], 4) << "MulticastListSize from Board0";
  EXPECT_EQ(record[24], 8) << "FrameDeferMode default";
  HANDLE second = Open("Cvn3C90X1");
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  ASSERT_EQ(Control(second, 0x222024, record, 28, record, 28, &bytes), 0u);
  EXPECT_EQ(record[6] | (record[7] << 8), 0x1000);
  EXPECT_EQ(Open("Cvn3C90X2"), INVALID_HANDLE_VALUE) << "no third board";
}

// SYSTEM and the administrators may do anything, interactive users read
// and write; no other account appears.
TEST_F(EthportDriver, DeviceAccessList) {
  // Wine shows a device's handles no access list: the side device reads
  // the device object's own.
  HANDLE side = Open("Cvn3C90XSim");
  ASSERT_NE(side, INVALID_HANDLE_VALUE);
  uint32_t board = 0;
  std::vector<uint8_t> descriptor(512);
  DWORD bytes = 0;
  ASSERT_EQ(Control(side, SIM_ETH_IOCTL_SECURITY, &board, 4, descriptor.data(), 512, &bytes), 0u);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr);
  std::vector<std::pair<std::string, DWORD>> aces;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    char* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(&ace->SidStart, &text));
    aces.emplace_back(text, ace->Mask);
    LocalFree(text);
  }
  std::vector<std::pair<std::string, DWORD>> expected = {
      {"S-1-5-18", FILE_ALL_ACCESS}, {"S-1-5-32-544", FILE_ALL_ACCESS},
      {"S-1-5-4", FILE_GENERIC_READ | FILE_GENERIC_WRITE}};
  EXPECT_EQ(aces, expected);
}

// The access list guards every name the device answers: the system checks
// it on names below the device too only with FILE_DEVICE_SECURE_OPEN, and
// the create routine refuses such names, which name nothing of ours.
TEST_F(EthportDriver, TheAccessListCoversNamesBelowTheDevice) {
  HANDLE side = Open("Cvn3C90XSim");
  ASSERT_NE(side, INVALID_HANDLE_VALUE);
  for (uint32_t board : {0u, 1u}) {
    uint32_t characteristics = 0;
    DWORD bytes = 0;
    ASSERT_EQ(Control(side, SIM_ETH_IOCTL_CHARACTERISTICS, &board, 4, &characteristics, 4, &bytes), 0u);
    EXPECT_EQ(bytes, 4u);
    EXPECT_NE(characteristics & SECURE_OPEN, 0u) << "board " << board;
  }
  // Wine refuses such names before the driver sees them; the side device
  // hands the create routine the open that Windows would.
  struct Case {
    const wchar_t* name;
    bool accepted;
  };
  const Case cases[] = {{L"", true}, {L"\\anything", false}, {L"\\", false}, {L"\\x\\y", false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> request(4);
    const auto* name = reinterpret_cast<const uint8_t*>(c.name);
    request.insert(request.end(), name, name + wcslen(c.name) * sizeof(wchar_t));
    uint32_t answer = 0;
    ASSERT_EQ(Control(side, SIM_ETH_IOCTL_CREATE, request.data(), static_cast<DWORD>(request.size()), &answer, 4), 0u);
    EXPECT_EQ(answer < 0x80000000u, c.accepted) << std::hex << answer;
  }
  for (const char* name : {"Cvn3C90X0\\anything", "Cvn3C90X1\\x\\y"}) {
    EXPECT_EQ(Open(name), INVALID_HANDLE_VALUE) << name << " opened";
  }
  EXPECT_NE(Open("Cvn3C90X0"), INVALID_HANDLE_VALUE) << GetLastError();
}

TEST_F(EthportDriver, ControlCodeChecks) {
  HANDLE device = Open("Cvn3C90X0");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  uint8_t address[5] = {0x02, 0, 0, 0, 1};
  EXPECT_EQ(Control(device, 0x222010, address, 5, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Control(device, 0x222030, nullptr, 0, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(Control(device, 0x222001, nullptr, 0, nullptr, 0), static_cast<DWORD>(ERROR_GEN_FAILURE));
  const uint8_t unicast[6] = {0x02, 0, 0, 0, 0, 9};
  EXPECT_EQ(Control(device, 0x222014, unicast, 6, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const uint8_t group[6] = {0x01, 0x00, 0x5E, 0, 0, 1};
  EXPECT_EQ(Control(device, 0x222014, group, 6, nullptr, 0), 0u);
  EXPECT_EQ(Control(device, 0x222018, group, 6, nullptr, 0), 0u);
  EXPECT_EQ(Control(device, 0x22201C, nullptr, 0, nullptr, 0), 0u);
  EXPECT_EQ(Control(device, 0x222008, nullptr, 0, nullptr, 0), 0u);
  EXPECT_EQ(Control(device, 0x222004, nullptr, 0, nullptr, 0), 0u);
  EXPECT_EQ(Control(device, 0x222028, nullptr, 0, nullptr, 0), 0u);
}

TEST_F(EthportDriver, LoopbackFrameFromOneHandleToAnother) {
  HANDLE control = Open("Cvn3C90X0");
  HANDLE receive = Open("Cvn3C90X0");
  HANDLE transmit = Open("Cvn3C90X0");
  ASSERT_NE(transmit, INVALID_HANDLE_VALUE);
  uint16_t loopback = 0x1000;
  ASSERT_EQ(Control(control, 0x22200C, &loopback, 2, nullptr, 0), 0u);
  ReceiveOwn(control);
  Transfer read(receive, std::vector<uint8_t>(1514), true);
  std::vector<uint8_t> frame = Frame(CARD0, CARD0, 300, 7);
  Transfer write(transmit, frame, false);
  ASSERT_TRUE(write.Wait(HANG_WAIT_MS));
  EXPECT_EQ(write.error, NIC_STATUS_SUCCESS);
  EXPECT_EQ(write.bytes, 300u);
  ASSERT_TRUE(read.Wait(HANG_WAIT_MS));
  EXPECT_EQ(read.error, NIC_STATUS_SUCCESS);
  ASSERT_EQ(read.bytes, 300u);
  EXPECT_EQ(std::vector<uint8_t>(read.buffer.begin(), read.buffer.begin() + 300), frame);
  loopback = 0;
  ASSERT_EQ(Control(control, 0x22200C, &loopback, 2, nullptr, 0), 0u);
}

TEST_F(EthportDriver, FramesBetweenCardsAndThroughTheWire) {
  HANDLE a = Open("Cvn3C90X0");
  HANDLE b = Open("Cvn3C90X1");
  HANDLE side = Open("Cvn3C90XSim");
  ASSERT_NE(side, INVALID_HANDLE_VALUE) << GetLastError();
  ReceiveOwn(a);
  ReceiveOwn(b);
  std::vector<uint8_t> capture(SIM_ETH_CAPTURE_MAX);
  DWORD bytes = 1;
  while (bytes != 0) ASSERT_EQ(Control(side, SIM_ETH_IOCTL_CAPTURE, nullptr, 0, capture.data(), SIM_ETH_CAPTURE_MAX, &bytes), 0u);

  // Card 0 to card 1; the wire shows it.
  Transfer read(b, std::vector<uint8_t>(1514), true);
  std::vector<uint8_t> frame = Frame(CARD1, CARD0, 1514, 3);
  Transfer write(a, frame, false);
  ASSERT_TRUE(read.Wait(HANG_WAIT_MS));
  EXPECT_EQ(read.error, NIC_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(read.buffer.begin(), read.buffer.begin() + read.bytes), frame);
  ASSERT_EQ(Control(side, SIM_ETH_IOCTL_CAPTURE, nullptr, 0, capture.data(), SIM_ETH_CAPTURE_MAX, &bytes), 0u);
  EXPECT_EQ(std::vector<uint8_t>(capture.begin(), capture.begin() + bytes), frame);

  // A frame from outside reaches card 0 only.
  Transfer inbound(a, std::vector<uint8_t>(1514), true);
  std::vector<uint8_t> outside = Frame(CARD0, OUTSIDE, 64, 5);
  ASSERT_EQ(Control(side, SIM_ETH_IOCTL_INJECT, outside.data(), 64, nullptr, 0), 0u);
  ASSERT_TRUE(inbound.Wait(HANG_WAIT_MS));
  EXPECT_EQ(inbound.error, NIC_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(inbound.buffer.begin(), inbound.buffer.begin() + inbound.bytes), outside);
}

// Wine sends a driver no cleanup request when a handle closes; the two
// ways a pending read ends without a frame are tested instead: the
// system's cancel, and the release that a handle's cleanup runs.
TEST_F(EthportDriver, PendingReadsEndByCancelAndByRelease) {
  HANDLE control = Open("Cvn3C90X0");
  HANDLE receive = Open("Cvn3C90X0");
  ASSERT_NE(receive, INVALID_HANDLE_VALUE);
  ReceiveOwn(control);
  Transfer cancelled(receive, std::vector<uint8_t>(1514), true);
  Transfer first(receive, std::vector<uint8_t>(1514), true);
  Transfer second(receive, std::vector<uint8_t>(1514), true);
  EXPECT_FALSE(first.Wait(50)) << "no frame: the read waits";
  ASSERT_TRUE(CancelIoEx(receive, &cancelled.overlapped));
  ASSERT_TRUE(cancelled.Wait(HANG_WAIT_MS));
  EXPECT_EQ(cancelled.status, static_cast<DWORD>(NIC_NT_CANCELLED));
  EXPECT_FALSE(first.Wait(50)) << "the other reads still wait";
  ASSERT_EQ(Control(control, 0x222028, nullptr, 0, nullptr, 0), 0u);
  ASSERT_TRUE(first.Wait(HANG_WAIT_MS));
  ASSERT_TRUE(second.Wait(HANG_WAIT_MS));
  EXPECT_EQ(first.status, static_cast<DWORD>(NIC_NT_CANCELLED));
  EXPECT_EQ(second.status, static_cast<DWORD>(NIC_NT_CANCELLED));
  EXPECT_EQ(first.bytes, 0u);
}

TEST_F(EthportDriver, FrameLengthsOutsideAFrameAreRefused) {
  HANDLE device = Open("Cvn3C90X0");
  Transfer small(device, std::vector<uint8_t>(59), true);
  ASSERT_TRUE(small.Wait(HANG_WAIT_MS));
  EXPECT_EQ(small.error, static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  Transfer large(device, std::vector<uint8_t>(1515), false);
  ASSERT_TRUE(large.Wait(HANG_WAIT_MS));
  EXPECT_EQ(large.error, static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
}

}  // namespace
