/*
 * Takes the board from clock set-up to a running x86 program, branching on whether the board is a
 * PCI kind. The clock words are computed first because LoadLogicImages needs both of them. x86
 * memory is sized, tested and cleared before StartX86Program downloads into it, and the board
 * commands come last because they need the running program. The frequencies travel in gClock and
 * the memory size in gBoardIdentity.
 */
#include "core/bringup/bringup.h"

#include "core/board/boarddriver.h"
#include "core/bringup/bringupsteps.h"
#include "core/bringup/identity.h"
#include "core/bringup/memorytest.h"
#include "core/clock/clock.h"
#include "core/config/settings.h"
#include "core/log/initmsg.h"
#include "core/board/memoryfiles.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"

namespace {

constexpr BoardAddress X86_MEMORY_BASE = 0;
constexpr uint16_t IOT_TEST_KB = 8;
constexpr uint32_t IOT_LIMIT = 8192;

void LoadIoTypeData() {
  LogInitMessage("Loading IOT data\n");
  // TestBoardMemory rounds 8 KB up to one block, so a single 1 KB pattern at the base is checked.
  TestBoardMemory(J11_MEMORY_BASE, IOT_TEST_KB);
  char* name = FindFileAlloc(gSettings.iotFile ? gSettings.iotFile : "");
  LoadBoardMemory(name, J11_MEMORY_BASE, IOT_LIMIT, false, true, false);
  FreeMemory(name);
}

}  // namespace

void BringUpHardware() {
  uint16_t kind = gBoardIdentity.kind;
  bool pci = IsPciBoardKind(kind);
  LogInitMessage("Initializing Hardware\n");
  if (pci) {
    ApplyCrystalDefaults(kind);
    if (gSettings.qbus || gSettings.unibus) LoadBusAdapterImages();
  } else {
    LoadUnibusMapImage();
  }

  uint32_t x86Word = ClockSynthWord(&gClock.x86Crystal, gClock.synthReference, gClock.x86Scale);
  LogInitMessage("X86 Crystal = %6.4f MHz\n", gClock.x86Crystal);
  uint32_t secondWord;
  if (pci) {
    // Follows the ClockSynthWord call, which gets x86Crystal by pointer and may adjust it. A
    // crystal of 20 MHz and a divisor of 4 give 10 MHz.
    gClock.j11Crystal = 2 * gClock.x86Crystal / gClock.j11Divisor;
    secondWord = gClock.j11Divisor;
  } else {
    secondWord = ClockSynthWord(&gClock.j11Crystal, gClock.synthReference, gClock.j11Scale);
  }
  // Kinds 2 to 4 set the J11 clock last, once the x86 runs.
  if (pci || kind == BOARD_KIND_DCJ11) LogInitMessage("J11 Crystal = %6.4f MHz\n", gClock.j11Crystal);
  LoadLogicImages(x86Word, secondWord);
  SetBoardControl(BOARD_CONTROL_RESET);

  LogInitMessage("Sizing x86 memory\n");
  gBoardIdentity.x86MemoryKb = SizeBoardMemory(X86_MEMORY_BASE, X86_MEMORY_LIMIT_KB);
  LogInitMessage("Testing x86 memory\n");
  TestBoardMemory(X86_MEMORY_BASE, gBoardIdentity.x86MemoryKb);
  LogInitMessage("Clearing X86 memory (%dKB)\n", gBoardIdentity.x86MemoryKb);
  // Sizing and testing leave their marks and patterns behind, so clearing has to follow both.
  ClearBoardMemory(X86_MEMORY_BASE, gBoardIdentity.x86MemoryKb);
  if (pci) LoadIoTypeData();

  StartX86Program();
  TestBoardInterrupt();
  if (pci) SendPciBoardCommands();
  else SendIsaBoardCommands();
}
