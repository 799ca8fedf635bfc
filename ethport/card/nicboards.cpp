// PCI discovery, board parameters and board assignment.
#include "ethport/card/nicboards.h"

#include "ethport/card/nicregs.h"

namespace {
constexpr uint16_t SUPPORTED_IDS[] = {0x9004, 0x9005, 0x9006, 0x9055, 0x9058, 0x9200, 0x1000};
constexpr uint32_t DEFAULT_MULTICAST = 20;
constexpr uint32_t DEFAULT_MEDIA = 4;
constexpr uint32_t DEFAULT_DEFER = 8;

// Takes a dword with the vendor in its low half and the device ID in its high half: 0x9055 in the
// high half passes if the vendor matches. An empty PCI slot reads as all ones, so its vendor
// 0xFFFF fails.
bool Supported(uint32_t dword0) {
  return (dword0 & 0xFFFF) == NIC_VENDOR_3COM && NicSupportedId(static_cast<uint16_t>(dword0 >> 16));
}

// Links board and card to each other only when the routine succeeds. After a failure nothing is
// marked, so the card stays free for another try.
uint32_t Create(NicDriverContext* context, NicCreateDeviceRoutine create, void* createContext,
                uint32_t board, uint32_t index) {
  uint32_t status = create(createContext, board, index);
  if (status == NIC_NT_SUCCESS) {
    context->found[index].taken = true;
    context->boards[board].assigned = true;
    context->boards[board].foundIndex = index;
    context->deviceCreated = true;
  }
  return status;
}

bool Conflict(uint32_t status) { return (status & NIC_RESOURCE_CONFLICT_BIT) != 0; }
}  // namespace

bool NicSupportedId(uint16_t id) {
  for (uint16_t supported : SUPPORTED_IDS) {
    if (supported == id) {
      return true;
    }
  }
  return false;
}

// Fills found in order of bus, device and function, and starts from zero, so a second call
// replaces the first result. Automatic assignment later hands out cards in this order.
uint32_t NicGetHardwareInfo(NicDriverContext* context, const NicPciAccess* pci) {
  context->pciBusCount = 0;
  context->foundCount = 0;
  for (uint32_t bus = 0; bus < NIC_MAX_PCI_BUSES; ++bus) {
    // The first missing bus ends the scan, so buses are taken to be numbered without gaps.
    if (!pci->BusPresent(pci->context, bus)) {
      break;
    }
    ++context->pciBusCount;
    for (uint32_t device = 0; device < 32; ++device) {
      if (!Supported(pci->ReadConfig(pci->context, bus, device, 0))) {
        continue;
      }
      for (uint32_t function = 0; function < 8; ++function) {
        // Device in the low five bits, function above: device 3, function 1 gives 35, and 35 &
        // 0x1F is 3 again. NicAssignAndOpen relies on this layout.
        uint32_t slot = function * 32 + device;
        // Offset 0x2C holds the subsystem vendor and ID in the same halves as the dword at 0, so
        // the same check fits both.
        uint32_t subsystem = pci->ReadConfig(pci->context, bus, slot, 0x2C);
        // With the table full the scan still runs on, so pciBusCount stays right, but no more
        // cards are stored.
        if (!Supported(subsystem) || context->foundCount == NIC_MAX_BOARDS) {
          continue;
        }
        NicFoundFunction& found = context->found[context->foundCount++];
        found.bus = bus;
        found.slotNumber = slot;
        found.subsystemId = static_cast<uint16_t>(subsystem >> 16);
        // The cast keeps the low byte, the revision; the class code above it is dropped.
        found.revision = static_cast<uint8_t>(pci->ReadConfig(pci->context, bus, slot, 8));
        found.taken = false;
      }
    }
  }
  // Having no bus fails even when allowBoardNotFound is set; that flag excuses only an empty card
  // list.
  if (context->pciBusCount == 0) {
    return NIC_NT_NO_SUCH_DEVICE;
  }
  if (context->foundCount == 0 && !context->allowBoardNotFound) {
    return NIC_NT_NO_SUCH_DEVICE;
  }
  return NIC_NT_SUCCESS;
}

uint32_t NicGetDeviceSettings(NicDriverContext* context, NicReadBoardKey read, void* readContext) {
  context->boardCount = 0;
  NicBoardParams params;
  while (context->boardCount < NIC_MAX_BOARDS) {
    // Cleared for each key, so a value missing from one board is not inherited from the board
    // before.
    params = {};
    if (!read(readContext, context->boardCount, &params)) {
      break;
    }
    NicBoardConfig& board = context->boards[context->boardCount++];
    board = {};
    board.slotSpecified = params.pciSlot.present;
    board.busSpecified = params.pciBus.present;
    // Copied even if absent; slotSpecified and busSpecified tell whether the numbers count.
    board.pciBus = params.pciBus.value;
    board.pciSlot = params.pciSlot.value;
  }
  return context->boardCount == 0 ? NIC_NT_NO_SUCH_DEVICE : NIC_NT_SUCCESS;
}

NicBoardSettings NicGetDeviceParams(const NicBoardParams* params) {
  NicBoardSettings settings;
  uint32_t multicast = params->multicastListSize.present ? params->multicastListSize.value : DEFAULT_MULTICAST;
  // 0 or more than 20 becomes 20, while 5 stays 5.
  settings.multicastListSize = multicast == 0 || multicast > DEFAULT_MULTICAST ? DEFAULT_MULTICAST : multicast;
  uint32_t media = params->mediaTransceiver.present ? params->mediaTransceiver.value : DEFAULT_MEDIA;
  // Checked before the cast, which would otherwise turn 0x10001 into 1.
  settings.mediaTransceiver = static_cast<uint16_t>(media > 0xFFFF ? DEFAULT_MEDIA : media);
  uint32_t defer = params->frameDeferMode.present ? params->frameDeferMode.value : DEFAULT_DEFER;
  settings.frameDeferMode = defer > 15 ? DEFAULT_DEFER : defer;
  // Only a present value of exactly 1 turns it on.
  settings.fullDuplex = params->fullDuplexEnable.present && params->fullDuplexEnable.value == 1;
  return settings;
}

// Boards with a fixed slot are served first, so that boards without one cannot take their cards.
// Both card lists must be filled before this is called.
uint32_t NicAssignAndOpen(NicDriverContext* context, NicCreateDeviceRoutine create, void* createContext) {
  const bool allow = context->allowBoardNotFound;
  // Two boards naming the same bus and slot are refused before any device is created. Boards
  // lacking either number are not compared.
  for (uint32_t a = 0; a < context->boardCount; ++a) {
    for (uint32_t b = a + 1; b < context->boardCount; ++b) {
      const NicBoardConfig& x = context->boards[a];
      const NicBoardConfig& y = context->boards[b];
      if (x.slotSpecified && y.slotSpecified && x.busSpecified && y.busSpecified && x.pciBus == y.pciBus &&
          x.pciSlot == y.pciSlot) {
        return NIC_NT_BOARD_CONFLICT;
      }
    }
  }
  for (uint32_t n = 0; n < context->boardCount; ++n) {
    NicBoardConfig& board = context->boards[n];
    if (!board.slotSpecified) {
      continue;
    }
    // A slot without its bus matches no card: the board never gets a card
    // it did not ask for.
    uint32_t index = context->foundCount;
    // An index equal to foundCount means no match. The mask drops the function number, so the
    // first free function of the device is taken: 35 matches slot 3.
    for (uint32_t i = 0; i < context->foundCount && board.busSpecified; ++i) {
      const NicFoundFunction& found = context->found[i];
      if (!found.taken && found.bus == board.pciBus && (found.slotNumber & 0x1F) == board.pciSlot) {
        index = i;
        break;
      }
    }
    if (index == context->foundCount) {
      board.notFound = true;
      if (allow) {
        continue;
      }
      return NIC_NT_NO_SUCH_DEVICE;
    }
    uint32_t status = Create(context, create, createContext, n, index);
    if (status == NIC_NT_SUCCESS) {
      continue;
    }
    if (!Conflict(status)) {
      return status;
    }
    // With allowBoardNotFound set, a conflict here does not end the run and the next board is
    // tried.
    if (!allow) {
      return NIC_NT_BOARD_CONFLICT;
    }
  }
  for (uint32_t n = 0; n < context->boardCount; ++n) {
    NicBoardConfig& board = context->boards[n];
    if (board.slotSpecified) {
      continue;
    }
    bool conflict = false;
    bool created = false;
    // Tries the free cards in turn until one works. A conflict moves on to the next card; any
    // other failure ends the assignment at once, whatever allowBoardNotFound says.
    for (uint32_t i = 0; i < context->foundCount && !created; ++i) {
      if (context->found[i].taken) {
        continue;
      }
      uint32_t status = Create(context, create, createContext, n, i);
      if (status == NIC_NT_SUCCESS) {
        created = true;
      } else if (Conflict(status)) {
        conflict = true;
      } else {
        return status;
      }
    }
    if (!created) {
      board.notFound = true;
      if (!allow) {
        // A conflict met on the way is reported in preference to a missing card, since a card was
        // there but could not be used.
        return conflict ? NIC_NT_BOARD_CONFLICT : NIC_NT_NO_SUCH_DEVICE;
      }
    }
  }
  return NIC_NT_SUCCESS;
}

// Gives the index after the last backslash, 0 if there is none, and length if the path ends with
// one. For a\bc it is 2.
size_t NicServiceNameStart(const uint16_t* path, size_t length) {
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] == '\\') {
      start = i + 1;
    }
  }
  return start;
}
