// What the card layer tests share: frames of two addresses and a running
// fill, and a fixture over the simulated network driver's service and its
// side device, which puts frames on the simulated wire and shows the frames
// sent on it.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/ethernet/tests/simwiretap.h"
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
    ASSERT_TRUE(tap_.ok());
    tap_.Drain();
  }

  // A control code on the side device, which must succeed.
  void Side(uint32_t code, const void* input, DWORD size) { ASSERT_EQ(tap_.Control(code, input, size, nullptr, 0), 0); }
  void Inject(const std::vector<uint8_t>& frame) { ASSERT_TRUE(tap_.Inject(frame)); }
  // The oldest frame sent on the wire, or nothing.
  std::vector<uint8_t> Captured() { return tap_.Capture(); }

  static inline SimService* service_ = nullptr;
  SimWireTap tap_;
};
