// What the card layer tests share: frames of two addresses and a running
// fill, and a fixture over the simulated network driver's service and its
// side device, which puts frames on the simulated wire and shows the frames
// sent on it.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/ethernet/nicport.h"
#include "ethport/tests/simservice.h"

inline std::vector<uint8_t> Frame(const uint8_t destination[6], const uint8_t source[6], size_t length,
                                  uint8_t fill) {
  std::vector<uint8_t> frame(length);
  memcpy(frame.data(), destination, 6);
  memcpy(frame.data() + 6, source, 6);
  for (size_t i = 12; i < length; ++i) frame[i] = static_cast<uint8_t>(fill + i);
  return frame;
}

// The test suite installs service_ in its SetUpTestSuite; each test starts
// with the wire's tap emptied.
class SimWireTest : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    side_ = OpenEthport("Cvn3C90XSim");
    ASSERT_NE(side_, INVALID_HANDLE_VALUE);
    while (!Captured().empty()) {
    }
  }
  void TearDown() override { CloseHandle(side_); }

  // A control code on the side device, which must succeed.
  void Side(uint32_t code, const void* input, DWORD size) {
    ASSERT_EQ(NicPortControl(side_, nullptr, code, input, size, nullptr, 0, nullptr), 0u);
  }
  void Inject(const std::vector<uint8_t>& frame) {
    Side(SIM_ETH_IOCTL_INJECT, frame.data(), static_cast<DWORD>(frame.size()));
  }
  // The oldest frame sent on the wire, or nothing.
  std::vector<uint8_t> Captured() {
    std::vector<uint8_t> frame(SIM_ETH_CAPTURE_MAX);
    DWORD bytes = 0;
    EXPECT_EQ(NicPortControl(side_, nullptr, SIM_ETH_IOCTL_CAPTURE, nullptr, 0, frame.data(), SIM_ETH_CAPTURE_MAX,
                             &bytes),
              0u);
    frame.resize(bytes);
    return frame;
  }

  static inline SimService* service_ = nullptr;
  HANDLE side_ = INVALID_HANDLE_VALUE;
};
