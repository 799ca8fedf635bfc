// The requests of a DEQNA unit: reset, CSR state, queued lists, transmit
// acknowledgements and the boot ROM. They run on the unit's request
// thread under its lock.
#include "core/board/boardmemory.h"
#include "core/framework/requests.h"
#include "core/log/buslog.h"
#include "devices/ethernet/deqnaunit.h"

namespace {

constexpr uint16_t RESET_LOOPBACK = 0x2000;
constexpr uint16_t LOOPBACK_OF_FIELD[4] = {0x1000, 0, 0x2000, 0x4000};
constexpr uint16_t MODE_NORMAL = 7;
constexpr uint16_t MODE_PROMISCUOUS = 15;
constexpr uint32_t CSR_RECEIVER_ON = 0x0001;
constexpr uint32_t CSR_SANITY = 0x0400;

void NetReset(DeqnaUnit* u, uint32_t boardAddress) {
  const DeqnaCardOps* card = u->family->card;
  card->ReceiverOff(u->adapter);
  u->receiverOn = u->promiscuous = u->allMulticast = 0;
  u->loopbackActive = 1;
  u->modeKind = RX_KIND_INTERNAL_LOOPBACK;
  u->loopedDeliveryOn = 0;
  // A frame at the card belonged to the lists a reset ends, also when an
  // earlier reset or a list address of 0 had already ended them: its
  // completion would name the status words at address 8. The next walk
  // clears the mark.
  bool txWasValid = u->txList.next != 0;
  u->txList.aborted = 1;
  u->rxList.aborted = u->rxList.next != 0;
  if (u->logFlags & DEQNA_LOG_CONFIG) {
    DeqnaLogText(u, DEQNA_LOG_CONFIG, "reset");
    if (txWasValid) BusLogWrite("t^", 2);
    if (u->rxList.aborted) BusLogWrite("r^", 2);
  }
  ResetDescriptorList(&u->txList);
  ResetDescriptorList(&u->rxList);
  if (u->pendingLooped || u->parkedLooped) u->txBuffer = u->pendingLooped ? u->pendingLooped : u->parkedLooped;
  u->pendingLooped = u->parkedLooped = nullptr;
  u->txBuffer->length = 0;
  u->txLooped = 0;
  u->pendingBootRom = nullptr;
  u->host->Clear(u->rxWake);
  u->host->Clear(u->txWake);
  u->host->Signal(u->txDoneAck);
  u->rxPassBusy = 0;
  card->ForgetLoopback(u->adapter);
  card->SetLoopback(u->adapter, RESET_LOOPBACK);
  card->SetRxMode(u->adapter, MODE_NORMAL, 0);
  card->Purge(u->adapter);
  BoardWriteMemory(boardAddress, u->station, STATION_RECORD_SIZE);
}

void NetState(DeqnaUnit* u, uint32_t csr) {
  const DeqnaCardOps* card = u->family->card;
  DeqnaLogHex16(u, DEQNA_LOG_REQUESTS, "}s", static_cast<uint16_t>(csr));
  uint32_t wasOn = u->receiverOn;
  u->receiverOn = csr & CSR_RECEIVER_ON;
  uint32_t field = (csr >> 8) & 3;
  u->modeKind = u->rxKind = static_cast<uint8_t>(1u << field);
  u->loopbackActive = field != 1;
  u->loopedDeliveryOn = field == 2 || field == 3 || (csr & CSR_RECEIVER_ON);
  card->SetLoopback(u->adapter, LOOPBACK_OF_FIELD[field]);
  card->SetRxMode(u->adapter, (u->promiscuous || u->loopbackActive) ? MODE_PROMISCUOUS : MODE_NORMAL,
                  u->allMulticast || u->loopbackActive);
  if (u->loopedDeliveryOn) u->receiverOn = 1;
  if (u->receiverOn != wasOn) {
    if (u->receiverOn)
      card->ReceiverOn(u->adapter);
    else
      card->ReceiverOff(u->adapter);
  }
  if (u->loopedDeliveryOn && u->parkedLooped) {
    u->pendingLooped = u->parkedLooped;
    u->parkedLooped = nullptr;
    DeqnaReceivePending(u);
  }
  SanityTimerEnable(&u->sanity, (csr & CSR_SANITY) != 0);
}

}  // namespace

void DeqnaRequest(DeqnaUnit* u, uint16_t code, uint32_t argument) {
  switch (code) {
    case REQUEST_NETRESET:
      NetReset(u, argument);
      break;
    case REQUEST_NETSTATE:
      NetState(u, argument & 0xFFFF);
      break;
    case REQUEST_NETTXQUEUE:
      DeqnaLogListQueued(&u->txList, argument);
      u->txList.next = argument;
      if (argument) {
        // A flag word that would reach into the I/O page is left alone:
        // the walk reports the list as non-existent memory.
        MarkDescriptorTaken(&u->txList, argument);
        u->host->Signal(u->txWake);
      }
      if (u->sanity.counter) u->sanity.counter = u->sanity.period;
      break;
    case REQUEST_NETRXQUEUE:
      DeqnaLogListQueued(&u->rxList, argument);
      u->rxList.next = argument;
      u->host->Signal(u->rxWake);
      break;
    case REQUEST_NETTXDONE:
      DeqnaLogText(u, DEQNA_LOG_REQUESTS, "}dt");
      u->txList.next = argument;
      u->host->Signal(u->txDoneAck);
      break;
    case REQUEST_NETLOADROM:
      DeqnaLogText(u, DEQNA_LOG_ROM, "}l");
      u->pendingBootRom = u->family->bootRom;
      DeqnaReceivePending(u);
      break;
    default:
      break;
  }
}
