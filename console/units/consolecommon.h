// What the CON and ODT types share besides the public interface: the record's
// creation, the options both take, capture files and the start.
#pragma once
#include <cstdint>

#include "console/units/console.h"

// A console record with no capture file, mode CREATE, 80 columns and its
// two locks.
Console* AllocateConsole();

// The options both types take, collected while the line's items are walked.
struct ConsoleLineOptions {
  uint16_t rows;
  bool nameGiven;
  const char* namePosition;     // the NAME item, for errors opening the file
  int captureGiven;             // -1 not given, else the CAPTURE value
  const char* capturePosition;  // the CAPTURE item
};

// Takes the item when it is NAME, MODE or CAPTURE; false otherwise.
bool TakeCaptureOption(Console* console, ConsoleLineOptions* options, const char* name, const char* value);
// Capturing at start-up: the CAPTURE value when given, else whether NAME
// was; the file is opened or the configuration ends with the reason.
void StartCaptureFromLine(Console* console, const ConsoleLineOptions* options);

// Opens the capture file in captureMode (captureLock held, or no other thread
// yet); false with lastError set on failure.
bool OpenCaptureFile(Console* console);
// Appends bytes to the capture file, when one is open. A failed write keeps
// the reason in lastError, closes the file and tells the frame.
void CaptureWrite(Console* console, const void* data, uint32_t count);

// The unit's two channels from its device block, the output paired with the input.
void OpenConsoleChannels(Console* console);
// Asks the frame to queue the console's window.
void AnnounceConsole(Console* console);

// Stores a new lastError, freeing the previous one.
void StoreLastError(Console* console, char* localText);

// The ODT key ring's event (auto-reset: a key was added); false when it
// cannot be created.
bool OdtKeyRingOpen();
