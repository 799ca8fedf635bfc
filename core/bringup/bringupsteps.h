// The steps of hardware bring-up, in the files that carry them.
#pragma once
#include <cstdint>

#include "core/board/downloads.h"

// A file setting found through the file search and measured; the name is
// freed by FreeImage.
struct ResolvedImage {
  ImageFileRef ref;
  bool measured;  // false: the file could not be opened to measure it
};
ResolvedImage ResolveImage(const char* setting);
void FreeImage(ResolvedImage* image);

// Logic images (logicimages.cpp).
void LoadBusAdapterImages();          // PCI kinds with a bus
void LoadUnibusMapImage();            // kinds 1 to 4
void LoadLogicImages(uint32_t x86ClockWord, uint32_t secondClockWord);

// The x86 program (x86start.cpp): download, start, the wait for its
// initialisation and its mailbox; then the board interrupt self-test.
void StartX86Program();
void TestBoardInterrupt();

// The first commands to the x86 (boardcommands.cpp).
void SendPciBoardCommands();         // kinds 5 to 8
void SendIsaBoardCommands();         // kinds 1 to 4
