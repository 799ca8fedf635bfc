// DEQNA units on a fake card layer: the line's options and their errors,
// the init report, the requests' effects on the card, and the frame paths
// (loopback, sending, setup frames, the boot ROM, the DECNET filter,
// non-existent memory) with the status words the PDP-11 finds. The test
// plays the unit's threads and the firmware: it runs the transmit steps
// and answers each completion with NETTXDONE.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "devices/ethernet/nicresult.h"
#include "devices/ethernet/tests/deqnaunitfixture.h"

namespace {

// ---- Options and creation ----

TEST_F(DeqnaUnits, OptionErrorsNameTheValue) {
  const struct {
    DeviceType* type;
    std::string options;
    std::string message;
  } cases[] = {
      {&gNa90x, "/NAME:Abc /UNIT:1", "/Name or /Unit already specified: Abc"},
      {&gNa90x, "/UNIT:1 /UNIT:1", "/Name or /Unit already specified: Cvn3C90X1"},
      {&gNa90x, "/UNIT:3", "UNIT must be from 0 to 2"},
      {&gNa509, "/UNIT:0", "Invalid option"},
      {&gNa90x, "/RXPKTS:0", "RXPKTS must be from 1 to 1000"},
      {&gNa90x, "/ADDRESS:08-00-2B-12-34", "Ethernet address must be exactly 12 digits"},
      {&gNa90x, "/ADDRESS:08002B1234567", "Ethernet address must be exactly 12 digits"},
      {&gNa90x, "/ADDRESS:08002B12345G", "Invalid ethernet address digit 'G'"},
      {&gNa90x, "/ADDRESS:08--002B123456", "Invalid ethernet address digit '-'"},
      {&gNa90x, "/ADDRESS:09002B123456", "Ethernet address cannot be multicast"},
      {&gNa90x, "/W3:MAYBE", "Option value must be ON, OFF, YES or NO"},
      {&gNa90x, "/RXBDOFF:13", "RXBDOFF must be from 000014 to 001750, octal"},
      {&gNa90x, "/CAS:FF0000", "CAS must be from 0000 to FEFFFF, hex"},
      {&gNa90x, "/SETUPADDR:15", "SETUPADDR must be from 0 to 14"},
      {&gNa90x, "/SPEED:10", "Invalid option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    HookCall call = Refused(c.type, c.options);
    EXPECT_EQ(call.kind, HookCall::CONFIG);
    EXPECT_EQ(call.message, c.message);
    EXPECT_EQ(c.type->controllers, nullptr) << "a refused line leaves no unit";
  }
}

TEST_F(DeqnaUnits, NamesAndTheFamilyLimit) {
  DeqnaUnit* first = DeqnaOf(Make(&gNa90x, "/NAME:cvn3c900b0"));
  EXPECT_STREQ(first->name, "Cvn3C90X0");
  // Two units in the family, under any of its keywords.
  DeqnaUnit* second = DeqnaOf(Make(&gNa905c, ""));
  EXPECT_STREQ(second->name, "Cvn3C90X1");
  HookCall call = Refused(&gNa90x, "/NAME:Other");
  EXPECT_EQ(call.message, "No more than 2 NA90X/DEQNA units may be configured");

  // UNIT:1 names the card and uses up the family.
  TearDown();
  SetUp();
  EXPECT_STREQ(DeqnaOf(Make(&gNa90x, "/UNIT:1"))->name, "Cvn3C90X1");
  EXPECT_EQ(card.openedName, "Cvn3C90X1");
  EXPECT_EQ(Refused(&gNa905c, "").message, "No more than 2 NA90X/DEQNA units may be configured");

  // The same card twice under one keyword; a second NAME on an NA509 line
  // replaces the first.
  TearDown();
  SetUp();
  Make(&gNa509, "/NAME:One /NAME:Cvn3C509x");
  EXPECT_EQ(card.openedName, "Cvn3C509x");
  EXPECT_EQ(Refused(&gNa509, "/NAME:cvn3c509X").message, "Network device already in use: cvn3c509X");
}

TEST_F(DeqnaUnits, OpenAndEventFailuresStopTheLine) {
  card.refuseOpen = true;
  EXPECT_EQ(Refused(&gNa90x, "").message, "Unable to open 3C90X network device: Cvn3C90X0");
  EXPECT_EQ(Refused(&gNa509, "").message, "Unable to open 3C509 network device: Cvn3C5090");
  card.refuseOpen = false;
  gEventError = 8;
  EXPECT_EQ(Refused(&gNa90x, "").message, "CreateEvent failed: 8");
  EXPECT_EQ(card.calls, std::vector<std::string>{"close"});
  EXPECT_EQ(gNa90x.controllers, nullptr);
}

TEST_F(DeqnaUnits, InitReportOfEachFamily) {
  Make(&gNa90x, "/RXPKTS:1");
  EXPECT_EQ(card.openedSlots, 2u);
  EXPECT_STREQ(InitMessagesText(),
               "Initialized 3C90X network device Cvn3C90X0:\r\n"
               "    PCI Bus = 1\r\n    PCI Slot = 11\r\n    PCI Function = 0\r\n    I/O Address = E000\r\n"
               "    Interrupt = 10\r\n    Network Address = 00A024112233\r\n    Device Type = 3C905B-TX\r\n"
               "    Transceiver Type = RJ45 / 100Base-T / Twisted pair\r\n    Frame Defer Mode = 0\r\n"
               "    Multicast List Size = 14\r\n    Receiver Buffer Count = 1\r\n");
  InitMessagesClear();
  Make(&gNa509, "");
  EXPECT_STREQ(InitMessagesText(),
               "Initialized 3C509 network device Cvn3C5090:\r\n    I/O Address = E000\r\n    Interrupt = 10\r\n"
               "    Network Address = 00A024112233\r\n    Transceiver Type = Auxillary port\r\n"
               "    Receiver Buffer Count = 10\r\n");
  char text[32];
  EXPECT_STREQ(DeqnaDeviceTypeText(0x1234, text, sizeof text), "N/A (1234)");
  EXPECT_STREQ(DeqnaMediaText(&gFamily90x, 9, text, sizeof text), "N/A (0009)");
  EXPECT_STREQ(DeqnaMediaText(&gFamily509, 0xC000, text, sizeof text), "Coax");
}

TEST_F(DeqnaUnits, StationRecordWithAddressAndCas) {
  const struct {
    std::string options;
    std::vector<uint8_t> station;  // what NETRESET gives the PDP-11
    std::string cardAddress;
  } cases[] = {
      {"", {0x00, 0xA0, 0x24, 0x11, 0x22, 0x33}, "00-A0-24-11-22-33"},
      {"/ADDRESS:08-00-2B-12-34-56", {0x08, 0x00, 0x2B, 0x12, 0x34, 0x56, 0x7A, 0xAA}, "08-00-2B-12-34-56"},
      {"/ADDRESS:08002B123456", {0x08, 0x00, 0x2B, 0x12, 0x34, 0x56, 0x7A, 0xAA}, "08-00-2B-12-34-56"},
      {"/CAS:AA0004", {0xAA, 0x00, 0x04, 0x11, 0x22, 0x33}, "00-A0-24-11-22-33"},
      {"/CAS:AB0004", {0xAA, 0x00, 0x04, 0x11, 0x22, 0x33}, "00-A0-24-11-22-33"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    TearDown();
    SetUp();
    DeqnaUnit* u = DeqnaOf(Make(&gNa509, c.options));
    EXPECT_EQ(card.calls, (std::vector<std::string>{"loop 2000", "address " + c.cardAddress}));
    DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    std::vector<uint8_t> station(gDeqnaMemory.begin() + STATION_AT, gDeqnaMemory.begin() + STATION_AT + 8);
    std::vector<uint8_t> expected = c.station;
    if (expected.size() == 6) {
      uint8_t record[8];
      BuildStationRecord(expected.data(), record);
      expected.assign(record, record + 8);
    }
    EXPECT_EQ(station, expected);
  }
}

// ---- Requests and the card ----

TEST_F(DeqnaUnits, NothingIsDeliveredBeforeTheFirstReset) {
  DeqnaUnit* u = DeqnaOf(Make(&gNa90x, ""));
  Arrive(Frame(CARD_ADDRESS, STRANGER, 64));
  QueueReceive(u, 2);
  EXPECT_EQ(card.ring.size(), 1u);
  EXPECT_TRUE(gEvents.empty());
  DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"loop 2000", "address 00-A0-24-11-22-33", "off", "loop 2000",
                                                  "mode 0007", "purge"}));
  EXPECT_TRUE(static_cast<FakeEvent*>(u->txDoneAck)->set);
}

TEST_F(DeqnaUnits, CsrStateSetsLoopbackModeAndReceiver) {
  const struct {
    uint32_t csr;
    bool promiscuous;
    std::vector<std::string> calls;
  } cases[] = {
      {0x0100, false, {"loop 0000", "mode 0007"}},
      {0x0100, true, {"loop 0000", "mode 000F"}},
      {0x0101, false, {"loop 0000", "mode 0007", "on"}},
      {0x0000, false, {"loop 1000", "mode 800F"}},
      {0x0300, false, {"loop 4000", "mode 800F", "on"}},
      {0x0200, false, {"mode 800F", "on"}},  // the reset's loopback value stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.csr << (c.promiscuous ? " promiscuous" : ""));
    TearDown();
    SetUp();
    DeqnaUnit* u = Running("", 0x0200);
    DeqnaRequest(u, REQUEST_NETSTATE, 0x0100);  // receiver off, loopback 0
    u->promiscuous = c.promiscuous;
    DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    u->promiscuous = c.promiscuous;
    card.calls.clear();
    DeqnaRequest(u, REQUEST_NETSTATE, c.csr);
    EXPECT_EQ(card.calls, c.calls);
    EXPECT_EQ(u->receiverOn, c.calls.back() == "on" ? 1u : 0u);
  }
  // A receiver turned on goes off again with the bit.
  DeqnaUnit* u = DeqnaOf(gNa90x.controllers->units);
  card.calls.clear();
  DeqnaRequest(u, REQUEST_NETSTATE, 0x0100);
  EXPECT_EQ(card.calls, (std::vector<std::string>{"loop 0000", "mode 0007", "off"}));
}

// ---- Frame paths ----

TEST_F(DeqnaUnits, InternalLoopbackReturnsFramesWithTheirStatusWords) {
  DeqnaUnit* u = Running("", 0x0001);  // internal loopback, receiver on
  QueueReceive(u, 2);
  auto frame = Frame(CARD_ADDRESS, STRANGER, 64);
  QueueTransmit(u, frame);
  Pump(u);
  EXPECT_TRUE(card.sent.empty());
  EXPECT_EQ(Received(0, 64), frame);
  EXPECT_EQ(RxStatus(0), std::make_pair(uint16_t{0x2000}, uint16_t{0x4040}));
  EXPECT_EQ(TxStatus().first & 0x4000, 0);
  EXPECT_EQ(TxStatus().first & 0x0100, 0x0100) << "loopback active";

  // A short frame to nobody the station knows comes back marked.
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 40));
  Pump(u);
  EXPECT_EQ(RxStatus(1).first & 0x6800, 0x4800);
  // Completed, delivered after the acknowledgement (the receive list used
  // up), then the transmit list's end.
  EXPECT_EQ(gEvents.end()[-3].code, DEQNA_EVENT_TXDONE);
  EXPECT_EQ(gEvents.end()[-2], (Posted{DEQNA_EVENT_STATE, DEQNA_CSR_RX_INTERRUPT | DEQNA_CSR_RX_INVALID}));
  EXPECT_EQ(gEvents.end()[-1], (Posted{DEQNA_EVENT_STATE, DEQNA_CSR_TX_INVALID}));
}

TEST_F(DeqnaUnits, NormalModeSendsWhatTheWireTakes) {
  DeqnaUnit* u = Running("/W3:OFF", 0x0101);
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  Pump(u);
  ASSERT_EQ(card.sent.size(), 1u);
  EXPECT_EQ(card.sent[0], Frame(STRANGER, CARD_ADDRESS, 100));
  EXPECT_EQ(TxStatus().first & 0x4500, 0x0400) << "sent, no loopback, W3 off";

  // Longer than the wire takes or the transmit buffer holds: none of it
  // goes out (a frame cut to 1514 bytes is one the PDP-11 never sent), and
  // it fails.
  for (uint32_t length : {1515u, 1600u, 1700u}) {
    SCOPED_TRACE(length);
    QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, length));
    Pump(u);
    EXPECT_EQ(card.sent.size(), 1u);
    EXPECT_EQ(TxStatus().first & 0x4100, 0x4100);
    EXPECT_EQ(u->txBuffer->length, 0u);
  }
}

// A send the card fails never reads as sent: each failure carries the
// error summary with the bits of its cause, and the wire has nothing.
TEST_F(DeqnaUnits, FailedSendsCarryTheErrorSummary) {
  DeqnaUnit* u = Running("", 0x0101);
  const struct {
    int32_t result;
    uint16_t bits;
  } cases[] = {
      {NIC_OK, 0x0000},
      {NIC_ERR_FRAME_SIZE, 0x4100},
      {NIC_ERR_TX_TIMEOUT, 0x4800},
      {NIC_ERR_TX_COLLISIONS, 0x4200},
      {NIC_ERR_TX_OTHER, 0x5000},
      {NIC_ERR_RUNT, 0x4000},  // results no card layer gives for a send
      {1, 0x4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    card.sendResult = c.result;
    size_t before = card.sent.size();
    QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
    Pump(u);
    EXPECT_EQ(TxStatus().first & 0x5B00, c.bits);
    EXPECT_EQ(card.sent.size(), before + (c.result == NIC_OK ? 1 : 0));
  }
}

// A frame in buffers of 1000, 700 and 100 bytes does not fit the transmit
// buffer. None of its buffers goes out as a frame of its own: it is passed
// over to its end of message, in the list it began in or in the next one,
// and completed once, as failed, on its last descriptor; the frame after it
// goes out. A reset before its tail ends it: the tail is then a frame of
// its own.
TEST_F(DeqnaUnits, FrameLongerThanTheBufferIsDroppedWhole) {
  constexpr uint32_t SECOND_LIST = 0x1800;
  constexpr uint32_t NEXT_DATA = TX_DATA + 0x1000;
  enum Split { ONE_LIST, CHAINED, TAIL_IN_NEXT_LIST, TAIL_AFTER_INVALID_CHAIN, RESET_BEFORE_TAIL };
  for (Split split : {ONE_LIST, CHAINED, TAIL_IN_NEXT_LIST, TAIL_AFTER_INVALID_CHAIN, RESET_BEFORE_TAIL}) {
    SCOPED_TRACE(split);
    TearDown();
    SetUp();
    DeqnaUnit* u = Running("", 0x0101);
    for (uint32_t i = 0; i < 1800; i++) gDeqnaMemory[TX_DATA + i] = static_cast<uint8_t>(i * 3);
    const std::vector<uint8_t> next = Frame(STRANGER, CARD_ADDRESS, 100);
    memcpy(gDeqnaMemory.data() + NEXT_DATA, next.data(), next.size());
    // d[0..2] the long frame's buffers, d[3] the next frame's.
    uint32_t d[4] = {TX_LIST, TX_LIST + 12, TX_LIST + 24, TX_LIST + 36};
    bool twoLists = split == TAIL_IN_NEXT_LIST || split == TAIL_AFTER_INVALID_CHAIN || split == RESET_BEFORE_TAIL;
    if (split == CHAINED) {
      PokeDescriptor(TX_LIST + 12, 0xC000, SECOND_LIST, 0);
      d[1] = SECOND_LIST, d[2] = SECOND_LIST + 12, d[3] = SECOND_LIST + 24;
    } else if (twoLists) {
      d[2] = SECOND_LIST, d[3] = SECOND_LIST + 12;
      if (split == TAIL_AFTER_INVALID_CHAIN) {
        PokeDescriptor(TX_LIST + 24, 0xC000, TX_LIST + 36, 0);
        PokeWord(TX_LIST + 38, 0x4000);  // C without V
        PokeWord(TX_LIST + 40, 0x5000);
      }
    }
    PokeDescriptor(d[0], 0x8000, TX_DATA, 500);
    PokeDescriptor(d[1], 0x8000, TX_DATA + 1000, 350);
    PokeDescriptor(d[2], 0xA000, TX_DATA + 1700, 50);
    PokeDescriptor(d[3], 0xA000, NEXT_DATA, 50);
    if (twoLists && split != TAIL_AFTER_INVALID_CHAIN) PokeWord(d[1] + 14, 0);  // the first list ends
    PokeWord(d[3] + 14, 0);

    DeqnaRequest(u, REQUEST_NETTXQUEUE, TX_LIST);
    Pump(u);
    if (twoLists) {
      EXPECT_TRUE(card.sent.empty());
      EXPECT_EQ(gEvents, (std::vector<Posted>{{DEQNA_EVENT_STATE, DEQNA_CSR_TX_INVALID}}));
      if (split == RESET_BEFORE_TAIL) {
        DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
        DeqnaRequest(u, REQUEST_NETSTATE, 0x0101);
      }
      DeqnaRequest(u, REQUEST_NETTXQUEUE, SECOND_LIST);
      Pump(u);
    }

    std::vector<std::vector<uint8_t>> wire = {next};
    const uint8_t* tail = gDeqnaMemory.data() + TX_DATA + 1700;
    if (split == RESET_BEFORE_TAIL) wire.insert(wire.begin(), std::vector<uint8_t>(tail, tail + 100));
    EXPECT_EQ(card.sent, wire);
    size_t completions = 0;
    for (const Posted& e : gEvents) completions += e.code == DEQNA_EVENT_TXDONE;
    EXPECT_EQ(completions, 2u);
    for (int i : {0, 1}) {
      EXPECT_EQ(PeekWord(d[i] + 8), 0xFFFF) << "not the frame's end: d" << i;
      EXPECT_EQ(PeekWord(d[i] + 10), 0xFFFF) << "not the frame's end: d" << i;
    }
    EXPECT_EQ(PeekWord(d[2] + 8) & 0xC000, split == RESET_BEFORE_TAIL ? 0x0000 : 0x4000) << "the long frame's end";
    EXPECT_EQ(PeekWord(d[3] + 8) & 0xC000, 0x0000) << "the next frame, sent";
  }
}

TEST_F(DeqnaUnits, ExternalLoopbackLoopsOnlyOddSizes) {
  DeqnaUnit* u = Running("", 0x0300);
  EXPECT_EQ(card.loopbackSent, 0x4000);
  QueueReceive(u, 2);
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 50));
  Pump(u);
  EXPECT_TRUE(card.sent.empty());
  EXPECT_EQ(Received(0, 50), Frame(STRANGER, CARD_ADDRESS, 50));
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  Pump(u);
  EXPECT_EQ(card.sent.size(), 1u);
}

TEST_F(DeqnaUnits, ReceivedFramesAndTheDecnetFilter) {
  DeqnaUnit* u = Running("/DECNET:ON", 0x0101);
  Arrive(Frame(CARD_ADDRESS, IP_HOST, 100, 0x0800));  // IP from an outside host: dropped
  Arrive(Frame(CARD_ADDRESS, IP_HOST, 100, 0x0806));  // ARP: kept
  Arrive(Frame(CARD_ADDRESS, DEC_HOST, 1514, 0x0800));  // from a DEC host: kept
  Arrive(Frame(CARD_ADDRESS, IP_HOST, 100, 0x6003), 0x0020);  // length error: dropped, counted
  card.lost = 3;
  QueueReceive(u, 3);
  EXPECT_TRUE(card.ring.empty());
  EXPECT_EQ(Received(0, 100), Frame(CARD_ADDRESS, IP_HOST, 100, 0x0806));
  EXPECT_EQ(RxStatus(0), std::make_pair(uint16_t{0x5081}, uint16_t{0x2828})) << "lost frames, 40 bytes shown";
  EXPECT_EQ(Received(1, 1514), Frame(CARD_ADDRESS, DEC_HOST, 1514, 0x0800));
  EXPECT_EQ(RxStatus(1), std::make_pair(uint16_t{0x0580}, uint16_t{0xAEAE}));
  EXPECT_EQ(u->lengthErrors, 1u);
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, 0x8000}, {23, 0x8000}}));
}

// A receive list ends at a descriptor that is not valid, one naming
// address 0, or a chain to either, at its start or after a frame: a frame
// that arrives then finds no buffer and waits for the next list.
TEST_F(DeqnaUnits, FrameFindingTheReceiveListEndedWaitsForTheNext) {
  DeqnaUnit* u = Running("", 0x0101);
  const struct {
    uint16_t bits;
    uint32_t address;
  } ENDS[] = {{0x0000, RX_DATA}, {0x8000, 0}, {0xC000, 0}};
  for (const auto& end : ENDS) {
    for (int before : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "end " << std::hex << end.bits << " after " << before << " buffers");
      gEvents.clear();
      for (int i = 0; i < before; i++) PokeDescriptor(RX_LIST + 12 * i, 0x8000, RX_DATA + RX_BUFFER * i, RX_BUFFER / 2);
      PokeDescriptor(RX_LIST + 12 * before, end.bits, end.address, 1);
      DeqnaRequest(u, REQUEST_NETRXQUEUE, RX_LIST);
      for (int i = 0; i < before; i++) {
        Arrive(Frame(CARD_ADDRESS, STRANGER, 100));
        DeqnaReceivePending(u);
      }
      Arrive(Frame(CARD_ADDRESS, DEC_HOST, 80));
      DeqnaReceivePending(u);
      EXPECT_EQ(card.ring.size(), 1u) << "the frame waits at the card";
      ASSERT_FALSE(gEvents.empty());
      EXPECT_EQ(gEvents.back().value & 0x0020, 0x0020u) << "the list's end is posted";
      EXPECT_EQ(std::count_if(gEvents.begin(), gEvents.end(), [](const Posted& e) { return e.value & 0x8000; }), before)
          << "a receive interrupt for each frame received";
      QueueReceive(u, 1);
      EXPECT_TRUE(card.ring.empty());
      EXPECT_EQ(Received(0, 80), Frame(CARD_ADDRESS, DEC_HOST, 80));
      EXPECT_EQ(RxStatus(0), std::make_pair(uint16_t{0x0080}, uint16_t{0x1414}));
      FAKE_CARD.Purge(u->adapter);
    }
  }
}

TEST_F(DeqnaUnits, SetupFramesSetModesAddressesAndSanityPeriod) {
  const struct {
    uint32_t length;
    uint32_t promiscuous, allMulticast;
    uint32_t period;
    std::string mode;
  } cases[] = {
      {129, 0, 1, 2, "mode 8007"}, {130, 1, 0, 2, "mode 000F"}, {128, 0, 0, 2, "mode 0007"},
      {208, 0, 0, 1920, "mode 0007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TearDown();
    SetUp();
    DeqnaUnit* u = Running("/SETUPADDR:2", 0x0101);
    std::vector<uint8_t> setup(c.length, 0);
    const uint8_t multicast[6] = {0xAB, 0x00, 0x00, 0x03, 0x00, 0x00};
    const uint8_t wanted[6] = {0xAA, 0x00, 0x04, 0x00, 0x01, 0x04};
    for (int j = 0; j < 6; j++) {
      setup[1 + 8 * j] = CARD_ADDRESS[j];
      setup[2 + 8 * j] = multicast[j];
      setup[3 + 8 * j] = wanted[j];
    }
    QueueReceive(u, 2);
    QueueTransmit(u, setup, 0xB000);
    Pump(u);
    EXPECT_EQ(card.calls, (std::vector<std::string>{"multicast AB-00-00-03-00-00", "address AA-00-04-00-01-04",
                                                    c.mode}));
    EXPECT_EQ(u->promiscuous, c.promiscuous);
    EXPECT_EQ(u->allMulticast, c.allMulticast);
    EXPECT_EQ(u->sanity.period, c.period);
    EXPECT_EQ(Received(0, c.length), setup) << "looped back";
    EXPECT_EQ(RxStatus(0).first & 0x2000, 0x2000);
    EXPECT_TRUE(card.sent.empty());
    ASSERT_NE(u->txBuffer, nullptr) << "the buffer came home";
  }
  // A full multicast list: still looped and completed, modes not applied.
  TearDown();
  SetUp();
  DeqnaUnit* u = Running("", 0x0101);
  card.multicastRoom = 0;
  std::vector<uint8_t> setup(130, 0);
  for (int j = 0; j < 6; j++) setup[1 + 8 * j] = static_cast<uint8_t>(0x01 + j);
  QueueReceive(u, 2);
  QueueTransmit(u, setup, 0xB000);
  Pump(u);
  EXPECT_EQ(u->promiscuous, 0u);
  EXPECT_TRUE(card.calls.empty());
  EXPECT_EQ(gEvents.end()[-2].code, DEQNA_EVENT_TXDONE);
}

TEST_F(DeqnaUnits, BootRomGoesToTheReceiveList) {
  DeqnaUnit* u = Running("", 0x0101);
  QueueReceive(u, 3);
  DeqnaRequest(u, REQUEST_NETLOADROM, 0);
  EXPECT_EQ(Received(0, 16), std::vector<uint8_t>(16, 0x5A));
  EXPECT_EQ(RxStatus(2).first & 0x4000, 0) << "4096 bytes without the long-frame bit";
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, 0x0020}})) << "the list is used up";
}

TEST_F(DeqnaUnits, NonExistentMemoryInEitherList) {
  DeqnaUnit* u = Running("", 0x0101);
  // A transmit buffer in the I/O page.
  PokeDescriptor(TX_LIST, 0xA000, 0x3FF000, 32);
  DeqnaRequest(u, REQUEST_NETTXQUEUE, TX_LIST);
  Pump(u);
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, DEQNA_CSR_NXM}}));
  EXPECT_EQ(u->txList.next, 0u);
  // A receive buffer there.
  gEvents.clear();
  PokeDescriptor(RX_LIST, 0x8000, 0x3FF000, RX_BUFFER / 2);
  DeqnaRequest(u, REQUEST_NETRXQUEUE, RX_LIST);
  Arrive(Frame(CARD_ADDRESS, STRANGER, 64));
  DeqnaReceivePending(u);
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, DEQNA_CSR_NXM}}));
  EXPECT_EQ(u->rxList.next, 0u);
  ASSERT_NE(u->txBuffer, nullptr);

  // A receive buffer there met while the card sends a frame, or while a
  // setup frame comes back: the frame belonged to the transmit list now
  // gone and gets no completion (it would name address 8).
  for (uint16_t bits : {uint16_t{0xA000}, uint16_t{0xB000}}) {
    SCOPED_TRACE(bits);
    gEvents.clear();
    QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 130), bits);
    PokeDescriptor(RX_LIST, 0x8000, 0x3FF000, RX_BUFFER / 2);
    DeqnaRequest(u, REQUEST_NETRXQUEUE, RX_LIST);
    DeqnaTxStep step = DeqnaTransmitWalk(u);
    if (step == DEQNA_TX_SEND) {
      Arrive(Frame(CARD_ADDRESS, STRANGER, 64));
      DeqnaReceivePending(u);
      step = DeqnaTransmitSent(u, 0);
    }
    EXPECT_EQ(step, DEQNA_TX_IDLE);
    EXPECT_EQ(gEvents, (std::vector<Posted>{{23, DEQNA_CSR_NXM}}));
    ASSERT_NE(u->txBuffer, nullptr);
    EXPECT_EQ(u->txBuffer->length, 0u);
  }
  // The next list's frame goes out and is completed.
  gEvents.clear();
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  Pump(u);
  EXPECT_EQ(card.sent.size(), 1u);
  ASSERT_FALSE(gEvents.empty());
  EXPECT_EQ(gEvents[0].code, DEQNA_EVENT_TXDONE);
  EXPECT_EQ(TxStatus().first & 0x4000, 0);
}

// A transmit list queued at the last byte below the I/O page: its flag
// word would reach into the page, so it is not marked, and the walk ends
// the list as non-existent memory.
TEST_F(DeqnaUnits, TransmitListStartingAtTheTopOfMemory) {
  DeqnaUnit* u = Running("", 0x0101);
  DeqnaRequest(u, REQUEST_NETTXQUEUE, DEQNA_NXM_LIMIT - 1);
  EXPECT_EQ(gDeqnaMemory[DEQNA_NXM_LIMIT - 1], 0);
  EXPECT_EQ(gDeqnaMemory[DEQNA_NXM_LIMIT], 0);
  Pump(u);
  EXPECT_EQ(gEvents, (std::vector<Posted>{{23, DEQNA_CSR_NXM}}));
}

TEST_F(DeqnaUnits, ResetWhileSendingOrWaitingDiscardsTheFrame) {
  DeqnaUnit* u = Running("", 0x0101);
  // One reset while the card sends, or one that finds the list already
  // ended, by a reset before it or by a list address of 0.
  enum Before { NOTHING, RESET, NO_LIST };
  for (Before before : {NOTHING, RESET, NO_LIST}) {
    SCOPED_TRACE(before);
    QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
    ASSERT_EQ(DeqnaTransmitWalk(u), DEQNA_TX_SEND);
    if (before == RESET) DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    if (before == NO_LIST) DeqnaRequest(u, REQUEST_NETTXQUEUE, 0);
    DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    EXPECT_EQ(DeqnaTransmitSent(u, 0), DEQNA_TX_IDLE);
    EXPECT_TRUE(gEvents.empty()) << "no completion for a frame of the old lists";
    EXPECT_EQ(u->txBuffer->length, 0u);
    DeqnaRequest(u, REQUEST_NETSTATE, 0x0101);
  }

  // A looped frame waiting for its acknowledgement.
  DeqnaRequest(u, REQUEST_NETSTATE, 0x0001);
  QueueReceive(u, 2);
  QueueTransmit(u, Frame(CARD_ADDRESS, STRANGER, 64));
  Pump(u, false);
  DeqnaRequest(u, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
  DeqnaTransmitAcked(u);
  EXPECT_EQ(u->pendingLooped, nullptr);
  EXPECT_EQ(u->parkedLooped, nullptr);
  EXPECT_EQ(PeekWord(RX_LIST + 8), 0x8000) << "nothing delivered";

  // The reset's mark does not cost the next list its frame.
  DeqnaRequest(u, REQUEST_NETSTATE, 0x0101);
  QueueTransmit(u, Frame(STRANGER, CARD_ADDRESS, 100));
  Pump(u);
  EXPECT_EQ(card.sent.size(), 1u);
}

TEST_F(DeqnaUnits, LoopedFramesWaitForDelivery) {
  DeqnaUnit* u = Running("", 0x0000);  // internal loopback, receiver off: nothing delivered
  QueueReceive(u, 2);
  QueueTransmit(u, Frame(CARD_ADDRESS, STRANGER, 64));
  Pump(u);
  EXPECT_NE(u->parkedLooped, nullptr);
  EXPECT_EQ(PeekWord(RX_LIST + 8), 0x8000);
  DeqnaRequest(u, REQUEST_NETSTATE, 0x0001);
  EXPECT_EQ(Received(0, 64), Frame(CARD_ADDRESS, STRANGER, 64));
  EXPECT_NE(u->txBuffer, nullptr);
}

TEST_F(DeqnaUnits, ReleaseKeepsWhatARunningThreadUses) {
  DeqnaUnit* u = DeqnaOf(Make(&gNa90x, ""));
  FrameBuffer* image = gFamily90x.bootRom;
  ASSERT_NE(image, nullptr);
  DeqnaUnit* v = DeqnaOf(Make(&gNa90x, ""));
  EXPECT_EQ(gFamily90x.bootRom, image) << "shared";
  Release(u);
  EXPECT_EQ(gFamily90x.bootRom, image);
  Release(v);
  EXPECT_EQ(gFamily90x.bootRom, nullptr);
  EXPECT_EQ(gNa90x.controllers, nullptr);
}

TEST(DeqnaCardStatus, SlotStatusesBecomeStatusWordBits) {
  EXPECT_EQ(Deqna90xReceiveStatus(0x0001), 0x0001);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0002), 0x0800);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0010), 0x0002);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0004), 0x0006);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0060), -1);
  EXPECT_EQ(Deqna90xReceiveStatus(0x0040), 0);
  EXPECT_EQ(Deqna509ReceiveStatus(0x4000), 0x0001);
  EXPECT_EQ(Deqna509ReceiveStatus(0x5800), 0x0800);
  EXPECT_EQ(Deqna509ReceiveStatus(0x6800), 0x0002);
  EXPECT_EQ(Deqna509ReceiveStatus(0x2800), 0);
}

}  // namespace
