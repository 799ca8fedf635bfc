// The logic images of bring-up: the bus adapter's (PCI kinds with a bus),
// the Unibus map's (the other kinds), and the microcode, firmware and I/O
// type images with the clock words.
#include <cstdio>

#include "core/board/driverrecords.h"
#include "core/bringup/bringupsteps.h"
#include "core/bringup/identity.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"

namespace {

// A download call may leave the failing name null, and null must not reach a "%s".
const char* NameOf(const char* name) { return name ? name : ""; }

// A file that cannot be measured ends the step as the download would end it
// for a file it cannot read, instead of going out as an empty image.
void RequireMeasured(const ResolvedImage& image, const char* format) {
  if (!image.measured) FatalExit(format, image.ref.fileName);
}

}  // namespace

// Finds the file and takes its length by seeking to the end. The result stays unmeasured when the
// open, the seek or the position query fails, while an existing empty file counts as measured with
// length 0. The caller owns the name and gives it back through FreeImage.
ResolvedImage ResolveImage(const char* setting) {
  ResolvedImage image{{FindFileAlloc(setting ? setting : ""), 0}, false};
  if (FILE* file = fopen(image.ref.fileName, "rb")) {
    if (fseek(file, 0, SEEK_END) == 0) {
      long length = ftell(file);
      // ftell returns -1 on failure; without this check the cast would turn it into 4294967295.
      if (length >= 0) {
        image.ref.length = static_cast<uint32_t>(length);
        image.measured = true;
      }
    }
    fclose(file);
  }
  return image;
}

// Clears the name after freeing it, so the struct keeps no dangling pointer. The length and the
// measured flag stay as they were.
void FreeImage(ResolvedImage* image) {
  FreeMemory(image->ref.fileName);
  image->ref.fileName = nullptr;
}

// Both files are resolved and logged before either is checked, so the log names the pair even when
// one is missing. If both are missing, the message names the loader.
void LoadBusAdapterImages() {
  // Used only in the log lines; with both settings on, the label is Qbus.
  const char* bus = gSettings.qbus ? "Qbus" : "Unibus";
  ResolvedImage loader = ResolveImage(gSettings.cldFile);
  ResolvedImage adapter = ResolveImage(gSettings.fwaFile);
  LogInitMessage("%s cache loader file: %s\n", bus, loader.ref.fileName);
  LogInitMessage("%s adapter interface file: %s\n", bus, adapter.ref.fileName);
  RequireMeasured(loader, "Can't open file: %s");
  RequireMeasured(adapter, "Can't open file: %s");
  char* failing = nullptr;
  uint32_t detail = 0;
  uint16_t result = LoadBusAdapter(&failing, &loader.ref, &adapter.ref, &detail);
  // The cases after 0 have no break because FatalExit and OutOfMemory end the program. The detail
  // word is printed only for the codes whose message has a place for it.
  switch (result) {
    case 0: break;
    case 1: FatalExit("Invalid response from bus adapter: %08X", detail);
    case DOWNLOAD_FILE_ERROR: FatalExit("Can't open file: %s", NameOf(failing));
    case DOWNLOAD_NO_MEMORY: OutOfMemory();
    case 5: FatalExit("Bus adapter echo test failure: %08X", detail);
    case 6: FatalExit("Timeout waiting for bus adapter response: %08X", detail);
    case 7: FatalExit("Adapter bus hardware failure: %08X", detail);
    case 8: FatalExit("Bus adapter external cable not connected\n");
    case 9: FatalExit("Bus adapter data unexpected - possibly no power: %08X", detail);
    default: FatalExit("Unknown response from LoadBusAdapter: %04X", result);
  }
  FreeImage(&loader);
  FreeImage(&adapter);
}

// Only one image is involved, so the messages use its own name and no failing pointer is needed.
void LoadUnibusMapImage() {
  ResolvedImage map = ResolveImage(gSettings.umrFile);
  RequireMeasured(map, "Can't open Unibus Map Xilinx file: %s");
  uint16_t result = UmrInit(&map.ref);
  switch (result) {
    case 0: break;
    case DOWNLOAD_FILE_ERROR: FatalExit("Can't open Unibus Map Xilinx file: %s", map.ref.fileName);
    case DOWNLOAD_NO_MEMORY: OutOfMemory();
    default: FatalExit("Unknown response from UmrInit: %04X", result);
  }
  FreeImage(&map);
}

// Loads the images together with the two clock words. The second word is the J11 divisor on PCI
// kinds and a synthesizer word on the others. Kind 1 takes the firmware alone, and InitBoard gets
// null for the other three images.
void LoadLogicImages(uint32_t x86ClockWord, uint32_t secondClockWord) {
  bool firmwareOnly = gBoardIdentity.kind == BOARD_KIND_DCJ11;
  // Value-initialised so that the names are null on kind 1, where these three are never resolved
  // but still pass through FreeImage at the end.
  ResolvedImage loader{}, microcode{}, ioTypes{};
  if (!firmwareOnly) {
    loader = ResolveImage(gSettings.uldFile);
    LogInitMessage("Microcode loader file: %s\n", loader.ref.fileName);
    microcode = ResolveImage(gSettings.ucoFile);
    LogInitMessage("Microcode file: %s\n", microcode.ref.fileName);
    ioTypes = ResolveImage(gSettings.iotFile);
    LogInitMessage("I/O Type file: %s\n", ioTypes.ref.fileName);
  }
  ResolvedImage firmware = ResolveImage(gSettings.binFile);
  LogInitMessage("Firmware file: %s\n", firmware.ref.fileName);
  // The checks follow the order of InitBoard's image arguments, not that of the log lines: if
  // firmware and I/O type file are both missing, the message names the firmware.
  if (!firmwareOnly) {
    RequireMeasured(loader, "Can't open file: %s");
    RequireMeasured(microcode, "Can't open file: %s");
  }
  RequireMeasured(firmware, "Can't open file: %s");
  if (!firmwareOnly) RequireMeasured(ioTypes, "Can't open file: %s");

  char* failing = nullptr;
  uint16_t result = firmwareOnly
                        ? InitBoard(&failing, x86ClockWord, secondClockWord, nullptr, nullptr, &firmware.ref, nullptr)
                        : InitBoard(&failing, x86ClockWord, secondClockWord, &loader.ref, &microcode.ref,
                                    &firmware.ref, &ioTypes.ref);
  switch (result) {
    case 0: break;
    case 1: FatalExit("Unable to initialize board\nPlease make sure IoAddress is correct");
    case DOWNLOAD_FILE_ERROR: FatalExit("Can't open file: %s", NameOf(failing));
    case DOWNLOAD_NO_MEMORY: OutOfMemory();
    case 4:
      FatalExit("Xilinx load failed.\nPlease make sure file %s is correct for your board type\n"
                "(you may need to run FWPICK) and IoAddress is correct",
                NameOf(failing));
    case 5: FatalExit("Initialization data compare error: %s", NameOf(failing));
    default: FatalExit("Unknown response from InitBoard: %04X", result);
  }
  FreeImage(&loader);
  FreeImage(&microcode);
  FreeImage(&ioTypes);
  FreeImage(&firmware);
}
