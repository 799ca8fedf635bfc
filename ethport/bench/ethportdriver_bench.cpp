// Frames per second through the simulated build of the driver loaded by
// Wine: one card in loopback, a write on one handle and a read on another
// per frame, beside a plain copy loop of the same frames; and the same loop
// on its stand-in 3C509 card (TXFRAME and RXFRAME). Prints figures; fails
// when a request fails or a frame does not arrive.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ethport/card/nicregs.h"
#include "ethport/tests/cardio.h"
#include "ethport/tests/simservice.h"
#include "sim/nic509/nic509control.h"
#include "testsupport/benchscale.h"
#include "testsupport/programrun.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

const uint32_t FRAMES = BenchScaled(2000u, 10);          // each way, per frame length
const uint32_t REQUESTS = BenchScaled(500u, 10);         // bare requests
const uint32_t COPIES = BenchScaled(2000000u, 1000);     // frames of the plain copy loop

// Ends the whole program with status 1; callers rely on it not returning.
void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// Times one read and one write per frame, on separate handles of the same card. The card must
// already be in loopback and started, which main does through the control handle.
void Driver(HANDLE control, HANDLE receive, HANDLE transmit, uint32_t length, uint32_t frames) {
  std::vector<uint8_t> frame(length, 3), buffer(1514);
  const uint8_t own[6] = {0x02, 0x60, 0x8C, 0x00, 0x00, 0x01};
  // The destination address comes first in an Ethernet frame; the remaining bytes stay 3.
  std::memcpy(frame.data(), own, 6);
  uint32_t arrived = 0;
  auto start = Clock::now();
  for (uint32_t i = 0; i < frames; ++i) {
    // Each round has its own pair, since an OVERLAPPED must not be reused or go out of scope while
    // its request is pending.
    CardIo read, write;
    // Issued before the write so that the looped frame finds a waiting read. Both calls may return
    // before they are done, so their outcome is taken from Finish below.
    ReadFile(receive, buffer.data(), 1514, nullptr, &read.overlapped);
    WriteFile(transmit, frame.data(), length, nullptr, &write.overlapped);
    // The write is finished first, then the read that its frame completes. Both end within the
    // round, so buffer is free for the next one.
    write.Finish(transmit);
    arrived += read.Finish(receive) == NIC_STATUS_SUCCESS;
  }
  std::printf("driver under Wine, %4u-byte frames: %7.0f frames/s (%u of %u arrived)\n", length,
              frames / Seconds(start), arrived, frames);
  if (arrived != frames) Fail("frames were lost");
  (void)control;
}

// The 3C509 card in loopback: an RXFRAME waits while a TXFRAME sends.
void Driver509(HANDLE control, HANDLE receive, HANDLE transmit, uint32_t length, uint32_t frames) {
  std::vector<uint8_t> frame(length, 3), slot(SIM_509_FRAME_BUFFER);
  // The same address as in the card record that main stores for this card.
  const uint8_t own[6] = {0x00, 0x20, 0xAF, 0x00, 0x00, 0x01};
  std::memcpy(frame.data(), own, 6);
  uint32_t arrived = 0;
  auto start = Clock::now();
  for (uint32_t i = 0; i < frames; ++i) {
    CardIo read, write;
    // Starts at a value other than 0, so a send that never fills in its result is not taken for a
    // success.
    int32_t result = -9;
    DeviceIoControl(receive, SIM_509_RXFRAME, nullptr, 0, slot.data(), SIM_509_FRAME_BUFFER, nullptr,
                    &read.overlapped);
    DeviceIoControl(transmit, SIM_509_TXFRAME, frame.data(), length, &result, 4, nullptr, &write.overlapped);
    write.Finish(transmit);
    // A frame counts only if the receive request ended with 0 and the send reported 0 in result.
    arrived += read.Finish(receive) == 0 && result == 0;
  }
  std::printf("3C509 stand-in,    %4u-byte frames: %7.0f frames/s (%u of %u arrived)\n", length,
              frames / Seconds(start), arrived, frames);
  if (arrived != frames) Fail("frames were lost");
  (void)control;
}

// The same loop as the plain copy of the other bench: the changing byte and the volatile sink keep
// the copies from being optimised away.
void Copy(uint32_t length, uint32_t frames) {
  std::vector<uint8_t> from(length, 1), to(length);
  volatile uint8_t sink = 0;
  auto start = Clock::now();
  for (uint32_t i = 0; i < frames; ++i) {
    from[i % length] = static_cast<uint8_t>(i);
    std::memcpy(to.data(), from.data(), length);
    sink = sink + to[(i * 7) % length];
  }
  std::printf("plain copy,        %4u-byte frames: %7.0f frames/s\n", length, frames / Seconds(start));
}
}  // namespace

// Installs the service with both kinds of card, then measures bare requests, frames on the first
// card and frames on the 3C509 card. Each part stops the program at its first failure, so a status
// of 0 means that every frame arrived.
int main() {
  UseBinFolderBesideProgram();  // where the driver's image is
  SimService service;
  // Stored under the service as raw bytes, so the layout of the struct is the format of the value.
  // It is written before Install so that it is in place by then.
  const Sim509CardRecord card509 = {0x300, 10, 0, {0x00, 0x20, 0xAF, 0x00, 0x00, 0x01}, 14};
  const auto* bytes509 = reinterpret_cast<const uint8_t*>(&card509);
  service.SetBinary("Simulated509Cards", std::vector<uint8_t>(bytes509, bytes509 + sizeof card509));
  std::string failure = service.Install({{0, 11, 0x9055, 0x9055}}, {});
  // An empty string means success; otherwise it holds the message to print.
  if (!failure.empty()) Fail(failure.c_str());
  HANDLE control = OpenEthport("Cvn3C90X0");
  HANDLE receive = OpenEthport("Cvn3C90X0");
  HANDLE transmit = OpenEthport("Cvn3C90X0");
  // Each is passed as a 2-byte input. The loopback value is used again for the 3C509 card below.
  uint16_t loopback = 0x1000, mode = 0x0005;
  // The || chain runs the controls in order and stops at the first that fails, so no frame is sent
  // before all three have succeeded.
  if (transmit == INVALID_HANDLE_VALUE || !CardControl(control, 0x22200C, &loopback, 2) ||
      !CardControl(control, 0x222020, &mode, 2) || !CardControl(control, 0x222000, nullptr, 0))
    Fail("the device did not answer");
  // The cost of a bare request into the driver, for comparison.
  char version[80];
  auto start = Clock::now();
  for (uint32_t i = 0; i < REQUESTS; ++i) {
    CardIo request;
    DWORD bytes = 0;
    DeviceIoControl(control, 0x22202C, nullptr, 0, version, 80, &bytes, &request.overlapped);
    DWORD status = request.Finish(control);
    // The top two bits of an NTSTATUS are its severity, so anything but a success code fails here:
    // 0x80000005 leaves 0x80000000. STATUS_PENDING is 0x103, whose severity is success, and so
    // needs its own test.
    if (status == STATUS_PENDING || (status & 0xC0000000) != 0) Fail("a version request failed");
  }
  std::printf("driver under Wine, version requests: %7.0f requests/s\n", REQUESTS / Seconds(start));
  for (uint32_t length : {60u, 1514u}) {
    Driver(control, receive, transmit, length, FRAMES);
    Copy(length, COPIES);
  }
  // The first card's handles are closed before the 3C509 card is opened; its part uses three
  // handles of its own.
  CloseHandle(transmit);
  CloseHandle(receive);
  CloseHandle(control);

  HANDLE control509 = OpenEthport("Cvn3C5090");
  HANDLE receive509 = OpenEthport("Cvn3C5090");
  HANDLE transmit509 = OpenEthport("Cvn3C5090");
  uint8_t record[SIM_509_CARD_INIT_SIZE] = {};
  CardIo init;
  DWORD got = 0;
  // An overlapped call that returns false with ERROR_IO_PENDING has been started, not refused, so
  // the chain goes on and Finish gives the final status. The card is initialised first, then put
  // in loopback, then told to receive; frames follow only after all of these.
  if (transmit509 == INVALID_HANDLE_VALUE ||
      (!DeviceIoControl(control509, SIM_509_CARDINIT, record, sizeof record, record, sizeof record, &got,
                        &init.overlapped) &&
       GetLastError() != ERROR_IO_PENDING) ||
      init.Finish(control509) != 0 || !CardControl(control509, SIM_509_SETLOOPBACK, &loopback, 2) ||
      !CardControl(control509, SIM_509_DOCOMMAND, &SIM_509_RX_ENABLE, 2))
    Fail("the 3C509 stand-in did not answer");
  for (uint32_t length : {64u, 1514u}) Driver509(control509, receive509, transmit509, length, FRAMES);
  CloseHandle(transmit509);
  CloseHandle(receive509);
  CloseHandle(control509);
  return 0;
}
