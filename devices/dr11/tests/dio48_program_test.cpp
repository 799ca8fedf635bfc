// CORVANSIM.exe with a DIO48 line, over the stand-ins of the interrupt-
// capture service and the port library: requests raised through the
// simulated board's control pipe as the firmware raises them reach the
// card's ports, an input change comes back as a request event, and the
// exit path quiets the card.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/framework/requests.h"
#include "evtlatch/evtlatchrecords.h"
#include "sim/board/simclient.h"
#include "sim/boarddrv/boarddrvservice.h"
#include "sim/evtlatchdrv/evtlatchsim.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

constexpr uint16_t DIO_UNIT = 2;  // after the CPU and the ODT
constexpr uint32_t BASE1 = 0xE400;

// The port writes logged so far, as (port, value) pairs; waits until at
// least count have come.
std::vector<std::pair<uint32_t, uint16_t>> Writes(HANDLE wire, size_t count) {
  std::vector<std::pair<uint32_t, uint16_t>> writes;
  for (DWORD start = GetTickCount(); writes.size() < count && GetTickCount() - start < HANG_WAIT_MS; Sleep(5)) {
    EvlSimPort entries[EVLSIM_PORT_LOG];
    DWORD bytes = 0;
    if (!DeviceIoControl(wire, IOCTL_EVLSIM_PORTLOG, nullptr, 0, entries, sizeof entries, &bytes, nullptr)) break;
    for (DWORD i = 0; i < bytes / sizeof(EvlSimPort); i++) {
      if (entries[i].write) writes.push_back({entries[i].port, entries[i].value});
    }
  }
  return writes;
}

TEST(Dio48Program, RequestsChangesAndExitOnTheSimulatedBoard) {
  CardList list = {};
  list.count = 2;
  list.driverVersion = 0x14;
  list.cards[0] = {0, 0xE000, 0x0100, 10, 0};
  list.cards[1] = {0, BASE1, 0x0108, 11, 0};
  BoardDriverService service("EVTLATCH", nullptr, "EVTLATCH.sys");
  service.SetBinary("CardList", &list, sizeof list);
  ASSERT_TRUE(service.Start()) << service.error();
  HANDLE wire = CreateFileA("\\\\.\\EVTLATCH", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(wire, INVALID_HANDLE_VALUE);

  SimProgram program;
  ASSERT_TRUE(program.Start("CPU = J11\nPellixODT = ODT\nDIO48 /UNIT:1 = DR11C 167770 300\n"));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  // The 8255 modes at creation, then the bus reset of the start-up.
  EXPECT_EQ(Writes(wire, 9), (std::vector<std::pair<uint32_t, uint16_t>>{{BASE1 + 3, 0x89},
                                                                         {BASE1 + 7, 0x92},
                                                                         {BASE1, 0},
                                                                         {BASE1 + 6, 0},
                                                                         {BASE1 + 3, 9},
                                                                         {BASE1 + 7, 0x12},
                                                                         {BASE1 + 6, 3},
                                                                         {BASE1 + 6, 0},
                                                                         {BASE1 + 11, 0x23}}));
  // The reset posts the card's request lines.
  std::vector<BoardEvent> events;
  ASSERT_TRUE(board.WaitEvents(1, HANG_WAIT_MS));
  ASSERT_TRUE(board.TakeEvents(&events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_DR11C_REQUEST);
  EXPECT_EQ(events[0].value, 0u);

  ASSERT_TRUE(board.RaiseRequest({DIO_UNIT, REQUEST_DR11C_WRITE_CSR, 5}));
  ASSERT_TRUE(board.RaiseRequest({DIO_UNIT, REQUEST_DR11C_WRITE_DBR, 1u << 16 | 0x1234}));
  EXPECT_EQ(Writes(wire, 4), (std::vector<std::pair<uint32_t, uint16_t>>{
                                 {BASE1 + 6, 0x50}, {BASE1, 0x1234}, {BASE1 + 6, 0xDC}, {BASE1 + 6, 0x50}}));

  // Card 0 has no line: its change posts nothing; card 1's does.
  for (auto [card, lines] : {std::pair<uint32_t, uint8_t>{0, 3}, {1, 2}}) {
    EvlSimChange change = {card, lines, 0, 0x0F0F};
    DWORD bytes;
    ASSERT_TRUE(DeviceIoControl(wire, IOCTL_EVLSIM_CHANGE, &change, sizeof change, nullptr, 0, &bytes, nullptr));
  }
  ASSERT_TRUE(board.WaitEvents(1, HANG_WAIT_MS));
  ASSERT_TRUE(board.TakeEvents(&events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_DR11C_REQUEST);
  EXPECT_EQ(events[0].value, 2u << 16);

  board.Close();
  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_EQ(Writes(wire, 3),
            (std::vector<std::pair<uint32_t, uint16_t>>{{BASE1 + 6, 3}, {BASE1 + 6, 0}, {BASE1, 0}}));
  CloseHandle(wire);
}

}  // namespace
