// Creation and release of DEQNA units: the line's options and their
// errors, the card, the init report, the family's shared boot ROM, the
// station record.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "core/config/options.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/ethernet/deqnarom.h"
#include "devices/ethernet/deqnaunit.h"
#include "devices/ethernet/nicresult.h"

namespace {

// Turns one configuration line into a working network unit, and takes it down again. Creation
// gathers the options into the unit record and a temporary LineOptions, checks the name against
// existing units, opens the card, reports it, and works out the addresses; the unit is linked to
// its type last. Units of one family share a boot ROM image, a number counter and a live count,
// which creation raises and release winds back. Configuration errors do not return: they unwind,
// and a guard object frees what the line had gathered.
constexpr const char* DEFAULT_ROM = "XHBOOT.ROM";
constexpr const char* OLD_STEM = "Cvn3C900B";
// Must stay the length of OLD_STEM, since it also tells where the rest of the name begins.
constexpr size_t OLD_STEM_LENGTH = 9;
constexpr uint16_t DEFAULT_SPACING = 26;  // octal 32
constexpr uint16_t POWER_UP_LOOPBACK = 0x2000;

bool ReadJ11(uint32_t address, void* buffer, uint32_t count) {
  // The OR equals an addition only while the address shares no set bit with J11_MEMORY_BASE.
  return BoardReadMemory(J11_MEMORY_BASE | address, buffer, count);
}
bool WriteJ11(uint32_t address, const void* data, uint32_t count) {
  return BoardWriteMemory(J11_MEMORY_BASE | address, data, count);
}
const DeqnaMemoryOps BOARD_J11_MEMORY = {ReadJ11, WriteJ11};

// What the line gives beside the unit's own fields.
struct LineOptions {
  // Owned here until the unit is complete. It stays null when the line names no card, and a name
  // is then made from the family's counter.
  char* name = nullptr;
  const char* namePosition = nullptr;  // NAME or UNIT, for the in-use error
  uint32_t nameGiven = 0;
  uint32_t rxPackets = 10;
  uint32_t w3 = 1;
  // Always a heap copy, even for the default, so that it can be freed without asking where it came
  // from.
  char* rom = DuplicateString(DEFAULT_ROM);
  uint16_t logRx = 0, logTx = 0;
  uint16_t rxSpacing = DEFAULT_SPACING, txSpacing = DEFAULT_SPACING;
};

// A refused line's record and texts are freed as its configuration error
// unwinds (a test goes on after one; the program does not).
struct Refusal {
  // Null once the unit is complete. The destructor runs on success too, and then frees only the
  // ROM path.
  DeqnaUnit* u;
  LineOptions* line;
  ~Refusal() {
    FreeMemory(line->rom);
    if (!u) return;
    // The unit's name is this same pointer, so it is freed once, through the line.
    FreeMemory(line->name);
    FreeMemory(u);
  }
};

char* FormatName(const char* stem, uint32_t number) {
  char text[64];
  snprintf(text, sizeof text, "%s%u", stem, number);
  return DuplicateString(text);
}

// Takes over the name passed in. Families with the UNIT option refuse a second NAME or UNIT; in
// the others the last NAME wins.
void SetName(DeqnaUnit* u, LineOptions* line, char* name) {
  if (u->family->unitOption && line->nameGiven) {
    // Freed before the error because ConfigError does not come back and nothing else holds this
    // text yet.
    FreeMemory(name);
    ConfigError("/Name or /Unit already specified: %s", line->name);
  }
  FreeMemory(line->name);
  line->name = name;
  line->nameGiven = 1;
  line->namePosition = CurrentOptionPosition();
}

// "Cvn3C900B..." names the card by its old stem.
char* NameValue(const DeqnaFamily* family, const char* value) {
  if (!family->unitOption || strlen(value) < OLD_STEM_LENGTH) return DuplicateString(value);
  for (size_t i = 0; i < OLD_STEM_LENGTH; i++) {
    if (tolower(static_cast<unsigned char>(value[i])) != tolower(static_cast<unsigned char>(OLD_STEM[i])))
      return DuplicateString(value);
  }
  // More room than needed, as the old stem is not copied. "cvn3c900b1" becomes the family's stem
  // followed by "1"; the stem is compared without regard to case.
  char* name = static_cast<char*>(Allocate(strlen(family->stem) + strlen(value) + 1));
  strcpy(name, family->stem);
  strcat(name, value + OLD_STEM_LENGTH);
  return name;
}

// Twelve hex digits, a '-' allowed after each pair.
void ParseAddress(const char* value, uint8_t address[6]) {
  uint32_t digits = 0;
  uint8_t bytes[6] = {};
  for (const char* p = value; *p; p++) {
    // A dash in the middle of a pair, at the start or after another dash falls through and is
    // reported as an invalid digit. The digit count is tested first, which keeps p[-1] inside the
    // text.
    if (*p == '-' && digits > 0 && digits % 2 == 0 && p[-1] != '-') continue;
    if (!isxdigit(static_cast<unsigned char>(*p))) ConfigError("Invalid ethernet address digit '%c'", *p);
    // Further digits are counted but not stored, so a text that is too long ends in the length
    // error without writing past the array.
    if (digits < 12) {
      uint8_t nibble = static_cast<uint8_t>(isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (tolower(*p) - 'a' + 10));
      // The first digit of a pair ends up on top: "2B" gives 0x02, then 0x2B.
      bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] << 4 | nibble);
    }
    digits++;
  }
  if (digits != 12) ConfigError("Ethernet address must be exactly 12 digits");
  if (bytes[0] & 1) ConfigError("Ethernet address cannot be multicast");
  // Copied only after every check, so a refused text leaves the unit's address untouched.
  memcpy(address, bytes, 6);
}

void ReadOptions(DeqnaUnit* u, DeqnaFamily* family, LineOptions* line) {
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (CompareNoCase(name, "NAME") == 0) {
      SetName(u, line, NameValue(family, value));
      continue;
    }
    if (family->unitOption && CompareNoCase(name, "UNIT") == 0) {
      uint32_t number = ParseOptionValue(name, value, 10, 0, 2);
      SetName(u, line, FormatName(family->stem, number));
      // The counter follows the given number: after UNIT 1 creation raises it to 2, and the next
      // unnamed line gets number 2.
      family->unitCounter = number;
      continue;
    }
    if (GetOptionU32("RXPKTS", name, value, &line->rxPackets, 10, 1, 1000)) continue;
    if (GetBoolOption("W3", name, value, &line->w3)) continue;
    if (CompareNoCase(name, "ROM") == 0) {
      FreeMemory(line->rom);
      line->rom = DuplicateString(value);
      continue;
    }
    if (CompareNoCase(name, "ADDRESS") == 0) {
      ParseAddress(value, u->address);
      u->addressGiven = 1;
      continue;
    }
    if (GetOptionU16("LOG", name, value, &u->logFlags, 16, 0, 0xFFFF)) continue;
    if (GetOptionU16("LOGRX", name, value, &line->logRx, 16, 0, 0xFFFF)) continue;
    if (GetOptionU16("LOGTX", name, value, &line->logTx, 16, 0, 0xFFFF)) continue;
    // Read as octal, so "32" means the default 26; the limits 12 and 1000 are decimal.
    if (GetOptionU16("RXBDOFF", name, value, &line->rxSpacing, 8, 12, 1000)) {
      // Drops the flag only from what was read so far; a LOGRX later on the line replaces the
      // whole value and can set it again.
      line->logRx &= static_cast<uint16_t>(~DEQNA_LOG_ADDRESSES);
      continue;
    }
    if (GetOptionU16("TXBDOFF", name, value, &line->txSpacing, 8, 12, 1000)) {
      line->logTx &= static_cast<uint16_t>(~DEQNA_LOG_ADDRESSES);
      continue;
    }
    if (GetOptionU32("CAS", name, value, &u->casValue, 16, 0, 0xFEFFFF)) {
      // For example 0xAB0003 becomes 0xAA0003.
      u->casValue &= ~0x10000u;  // the first byte is never a multicast byte
      u->casGiven = 1;
      continue;
    }
    if (GetBoolOption("DECNET", name, value, &u->decnet)) continue;
    if (GetBoolOption("FORCEXSUM", name, value, &u->forceChecksum)) continue;
    if (GetOptionU16("SETUPADDR", name, value, &u->setupAddrIndex, 10, 0, 14)) continue;
    InvalidOption();
  }
}

// Compares with linked units only; the new one is not linked yet and cannot clash with itself.
void CheckNameFree(DeviceType* type, const LineOptions& line) {
  for (Controller* c = type->controllers; c; c = c->next) {
    for (Unit* unit = c->units; unit; unit = unit->next) {
      DeqnaUnit* other = DeqnaOf(unit);
      if (other && CompareNoCase(other->name, line.name) == 0) {
        // A name made from the counter has no place on the line, so the error position is then
        // left as it is.
        if (line.namePosition) SetErrorPosition(line.namePosition);
        ConfigError("Network device already in use: %s", line.name);
      }
    }
  }
}

void Report(DeqnaUnit* u) {
  DeqnaCardInfo info = {};
  u->family->card->Describe(u->adapter, &info);
  char address[13];
  // Each step writes two digits and a terminator that the next step overwrites; the last one lands
  // in the thirteenth byte.
  for (int i = 0; i < 6; i++) snprintf(address + 2 * i, 3, "%02X", info.address[i]);
  // Scratch space for both text lookups below; each result is logged before the next call may
  // overwrite it.
  char text[32];
  LogInitMessage("Initialized %s network device %s:\n", u->family->cardName, u->name);
  if (u->family->unitOption) {
    LogInitMessage("    PCI Bus = %u\n", info.bus);
    LogInitMessage("    PCI Slot = %u\n", info.slot);
    LogInitMessage("    PCI Function = %u\n", info.function);
  }
  LogInitMessage("    I/O Address = %04X\n", info.ioAddress);
  LogInitMessage("    Interrupt = %d\n", info.interrupt);
  LogInitMessage("    Network Address = %s\n", address);
  if (u->family->unitOption) LogInitMessage("    Device Type = %s\n", DeqnaDeviceTypeText(info.subsystemId, text, sizeof text));
  LogInitMessage("    Transceiver Type = %s\n", DeqnaMediaText(u->family, info.media, text, sizeof text));
  if (u->family->unitOption) {
    LogInitMessage("    Frame Defer Mode = %u\n", info.deferMode);
    LogInitMessage("    Multicast List Size = %u\n", info.multicastSize);
  }
  // One less than the slots, which gives back the RXPKTS value: 11 slots are reported as 10.
  LogInitMessage("    Receiver Buffer Count = %d\n", static_cast<int>(u->slots - 1));
}

void SetUpList(DescriptorList* list, uint32_t isTransmit, uint16_t logFlags, uint16_t spacing) {
  *list = {};
  list->isTransmit = isTransmit;
  list->logFlags = logFlags;
  list->spacing = spacing;
  list->memory = &BOARD_J11_MEMORY;
}

}  // namespace

// Returns either a constant or the caller's buffer, so the result is good only as long as that
// buffer. An unlisted 0x1234 gives "N/A (1234)".
const char* DeqnaDeviceTypeText(uint16_t subsystemId, char* buffer, uint32_t size) {
  static const struct {
    uint16_t id;
    const char* text;
  } TYPES[] = {{0x9004, "3C900B-TPO"},   {0x9005, "3C900B-COMBO"}, {0x9006, "3C900B-TPC"}, {0x9055, "3C905B-TX"},
               {0x9058, "3C905B-COMBO"}, {0x9200, "3C905C-TX"},    {0x1000, "3C905C-TXs"}};
  for (const auto& t : TYPES) {
    if (t.id == subsystemId) return t.text;
  }
  snprintf(buffer, size, "N/A (%04X)", subsystemId);
  return buffer;
}

const char* DeqnaMediaText(const DeqnaFamily* family, uint16_t media, char* buffer, uint32_t size) {
  // The same number means different things per family, so the family is asked first: 0xC000 is
  // "Coax" here but unknown to the table below.
  if (!family->unitOption) {
    if (media == 0) return "10-Base-T";
    return media == 0xC000 ? "Coax" : "Auxillary port";
  }
  switch (media) {
    case 0: return "RJ45 / 10Base-T  / Twisted pair";
    case 1: return "AUI  / 10Base5   / Thicknet";
    case 3: return "BNC  / 10Base2   / Thinnet";
    case 4: return "RJ45 / 100Base-T / Twisted pair";
    default: snprintf(buffer, size, "N/A (%04X)", media); return buffer;
  }
}

Unit* DeqnaCreate(DeviceType* type, DeqnaFamily* family, const DeqnaHostOps* host) {
  if (family->unitCounter >= DEQNA_UNIT_LIMIT)
    ConfigError("No more than %u %s/DEQNA units may be configured", DEQNA_UNIT_LIMIT, family->name);
  DeqnaUnit* u = AllocateRecord<DeqnaUnit>();
  u->family = family;
  u->host = host;
  u->setupAddrIndex = 1;
  LineOptions line;
  // Declared after line, so it is destroyed first and still finds the texts it frees.
  Refusal refusal = {u, &line};
  ReadOptions(u, family, &line);
  if (!line.name) line.name = FormatName(family->stem, family->unitCounter);
  CheckNameFree(type, line);
  u->name = line.name;
  u->slots = line.rxPackets + 1;

  // Flags of the power-up state: loopback, nothing delivered before the
  // first reset.
  u->loopbackActive = 1;
  u->modeKind = RX_KIND_INTERNAL_LOOPBACK;
  u->rxKind = RX_KIND_INTERNAL_LOOPBACK;
  u->rxPassBusy = 1;

  const DeqnaCardOps* card = family->card;
  u->adapter = card->Open(u->slots, DEQNA_MULTICAST_NEEDED, u->name);
  if (!u->adapter) ConfigError("Unable to open %s network device: %s", family->cardName, u->name);
  if (int32_t error = host->CreateEvents(u)) {
    // The guard knows nothing of the adapter, so it is closed by hand before the error unwinds.
    card->Close(u->adapter);
    ConfigError("CreateEvent failed: %d", error);
  }
  Report(u);
  card->SetLoopback(u->adapter, POWER_UP_LOOPBACK);

  // Only the first live unit of a family loads an image; the ROM and FORCEXSUM options of later
  // lines do not change it.
  if (!family->bootRom) {
    family->bootRom = FrameBufferAllocate(FRAME_ROM_SIZE);
    family->bootRom->length = BOOT_ROM_SIZE;
    LoadBootRom(line.rom, family->bootRom->data, u->forceChecksum != 0);
  }
  u->txBuffer = FrameBufferAllocate(FRAME_TX_SIZE);

  DeqnaCardInfo info = {};
  card->Describe(u->adapter, &info);
  // The card's own address is used unless the line gave one. The card and the filter get this
  // address as it is; CAS changes only the station record below.
  if (!u->addressGiven) memcpy(u->address, info.address, 6);
  card->SetAddress(u->adapter, u->address);
  memcpy(u->filterAddress, u->address, 6);
  memcpy(u->station, u->address, 6);
  if (u->casGiven) {
    // With CAS 0xAA0003 the station begins AA 00 03 and keeps the last three bytes of the address.
    u->station[0] = static_cast<uint8_t>(u->casValue >> 16);
    u->station[1] = static_cast<uint8_t>(u->casValue >> 8);
    u->station[2] = static_cast<uint8_t>(u->casValue);
  }
  uint8_t reported[6];
  // The record is built into u->station itself, so its source bytes need a copy of their own.
  memcpy(reported, u->station, 6);
  BuildStationRecord(reported, u->station);

  u->sanity.freeRunning = line.w3 ? 0 : 1;
  SetUpList(&u->rxList, 0, line.logRx, line.rxSpacing);
  SetUpList(&u->txList, 1, line.logTx, line.txSpacing);
  card->SetOwnerWake(u->adapter, u->rxWake);
  // Raised only here, so a line refused earlier leaves the live count alone.
  family->unitCounter++;
  family->liveUnits++;
  DeqnaLogAddress(u, DEQNA_LOG_CONFIG, "my address ..", u->station);
  if (u->logFlags & DEQNA_LOG_CONFIG) {
    DeqnaLogText(u, DEQNA_LOG_CONFIG, "rx buffers ..");
    BusLogPrintf(" %u", u->slots);
  }

  // The unit joins the type once everything it needs is in place, so that a
  // line refused above leaves nothing for the delete walk.
  Controller* controller = CreateController(type, nullptr);
  Unit* unit = CreateUnit(controller, 0, nullptr);
  u->unit = unit;
  unit->privateRecord = u;
  // From here on the unit owns the record and the name.
  refusal.u = nullptr;
  return unit;
}

void DeqnaRelease(DeqnaUnit* u, bool threadsEnded) {
  Unit* unit = u->unit;
  if (DeleteUnit(unit)) DeleteController(unit->controller);
  DeqnaFamily* family = u->family;
  // A thread that did not end may still use the buffers and the boot ROM
  // image it was given; they are left to it. The counter starts again with
  // the family (only a test deletes units before the exit).
  if (--family->liveUnits == 0) {
    if (threadsEnded) FrameBufferFree(family->bootRom);
    // Cleared even when the image is left to a running thread, so that the next unit created loads
    // a fresh one.
    family->bootRom = nullptr;
    family->unitCounter = 0;
  }
  if (!threadsEnded) return;
  // A looped frame that is pending or parked holds the transmit buffer on loan; whichever pointer
  // has it is freed, and only that one.
  FrameBuffer* lent = u->pendingLooped ? u->pendingLooped : u->parkedLooped;
  FrameBufferFree(lent ? lent : u->txBuffer);
  // The record itself is not freed here, so no stale buffer pointers may stay in it.
  u->txBuffer = u->pendingLooped = u->parkedLooped = u->pendingBootRom = nullptr;
}
