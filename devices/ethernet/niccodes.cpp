/*
 * Translates driver control codes into names for messages, and raw driver statuses into the NIC_
 * results and read actions used by the card layers. Everything here is a pure mapping without
 * shared state, so calls need no order or locking. The status that Nic90xReadOutcome extracts from
 * a finished read has the form Nic90xSlotResult expects later, when the frame is taken.
 */
#include "devices/ethernet/niccodes.h"

#include <cstddef>

#include "devices/ethernet/nicresult.h"

namespace {
struct CodeName {
  uint32_t code;
  const char* name;
};

// The two drivers give the same numbers to different calls, hence one table per family: 0x222004
// is RXDISABLE here but RXPURGE for the 3C509.
const CodeName NIC90X_NAMES[] = {
    {NIC90X_RXENABLE, "RXENABLE"},         {NIC90X_RXDISABLE, "RXDISABLE"},
    {NIC90X_RXPURGE, "RXPURGE"},           {NIC90X_SETLOOPBACK, "SETLOOPBACK"},
    {NIC90X_SETADDRESS, "SETADDRESS"},     {NIC90X_ADDMULTICAST, "ADDMULTICAST"},
    {NIC90X_REMOVEMULTICAST, "REMOVEMULTICAST"}, {NIC90X_CLEARMULTICAST, "CLEARMULTICAST"},
    {NIC90X_SETRXMODE, "SETRXMODE"},       {NIC90X_RXFRAME, "RXFRAME"},
    {NIC90X_TXFRAME, "TXFRAME"},           {NIC90X_CARDINIT, "CARDINIT"},
    {NIC90X_CARDRELEASE, "CARDRELEASE"},
};

const CodeName NIC509_NAMES[] = {
    {NIC509_DOCOMMAND, "DOCOMMAND"},       {NIC509_RXPURGE, "RXPURGE"},
    {NIC509_SETLOOPBACK, "SETLOOPBACK"},   {NIC509_SETADDRESS, "SETADDRESS"},
    {NIC509_ADDMULTICAST, "ADDMULTICAST"}, {NIC509_REMOVEMULTICAST, "REMOVEMULTICAST"},
    {NIC509_CLEARMULTICAST, "CLEARMULTICAST"}, {NIC509_SETRXMODE, "SETRXMODE"},
    {NIC509_RXFRAME, "RXFRAME"},           {NIC509_TXFRAME, "TXFRAME"},
    {NIC509_CARDINIT, "CARDINIT"},         {NIC509_CARDRELEASE, "CARDRELEASE"},
};

template <size_t N>
const char* Lookup(const CodeName (&table)[N], uint32_t code) {
  for (const CodeName& row : table)
    if (row.code == code) return row.name;
  return "Unknown";
}
}  // namespace

const char* Nic90xFunctionName(uint32_t code) { return Lookup(NIC90X_NAMES, code); }
const char* Nic509FunctionName(uint32_t code) { return Lookup(NIC509_NAMES, code); }

int32_t Nic90xTxResult(uint32_t error) {
  if (NicDriverSucceeded(error)) return NIC_OK;
  switch (error) {
    case NIC_DRIVER_TX_OTHER: return NIC_ERR_TX_OTHER;
    case NIC_DRIVER_TX_ERROR: return NIC_ERR_TX_COLLISIONS;
    case NIC_DRIVER_TX_DMA: return NIC_ERR_FRAME_SIZE;
    default: return NIC_ERR_TX_TIMEOUT;
  }
}

int32_t Nic90xSlotResult(uint16_t status, int32_t result) {
  status &= NIC90X_RX_STATUS_MASK;
  // Later tests overwrite earlier ones, so their order sets the priority: 0x000A, runt plus CRC,
  // ends as NIC_ERR_CRC.
  if (status & NIC90X_RX_RUNT) result = NIC_ERR_RUNT;
  if (status & NIC90X_RX_OVERSIZE) result = NIC_ERR_OVERSIZE;
  if (status & NIC90X_RX_ALIGNMENT) result = NIC_ERR_ALIGNMENT;
  if (status & NIC90X_RX_CRC) result = NIC_ERR_CRC;
  return result;
}

int32_t Nic509SlotResult(uint16_t status, int32_t result) {
  // The error bit must be tested first because the overrun code is 0; a good frame would otherwise
  // match it.
  if (!(status & NIC509_RX_ERROR)) return result;
  // The code is a number, not a set of flags, so the whole field is compared: 0x6800 masks to
  // 0x2800, CRC.
  switch (status & NIC509_RX_CODE_MASK) {
    case NIC509_RX_RUNT: return NIC_ERR_RUNT;
    case NIC509_RX_ALIGNMENT: return NIC_ERR_ALIGNMENT;
    case NIC509_RX_OVERSIZE: return NIC_ERR_OVERSIZE;
    case NIC509_RX_OVERRUN: return NIC_ERR_RX_OVERRUN;
    case NIC509_RX_CRC: return NIC_ERR_CRC;
    default: return result;
  }
}

NicReadOutcome Nic90xReadOutcome(uint32_t error) {
  if (NicDriverSucceeded(error)) return {NIC_READ_FRAME, 0, 0};
  if (!(error & NIC_DRIVER_STATUS_BIT)) return {NIC_READ_RETRY, 0, 0};
  uint16_t status = static_cast<uint16_t>(error & NIC90X_RX_STATUS_MASK);
  uint32_t lost = (error & NIC90X_RX_LOST) ? 1 : 0;
  // A length outside 60 to 1514 is the driver's verdict on outside traffic;
  // the frame is of no use to the PDP-11 and must not end the program.
  if (status & NIC90X_RX_LENGTH_ERROR) return {NIC_READ_DROP, status, lost};
  return {NIC_READ_FRAME, status, lost};
}

uint32_t NicReadBackoffMs(uint32_t failures) {
  if (failures == 0) return 0;
  // Returning early also keeps the shift small. The pauses run 10, 20, 40 up to 640 ms for the
  // seventh failure, then stay at 1000.
  if (failures >= 8) return 1000;
  uint32_t ms = 10u << (failures - 1);
  return ms > 1000 ? 1000 : ms;
}
