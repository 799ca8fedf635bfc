// Initialisation messages: the start-up progress text, kept for the dialogs
// that list it and copied to the crash log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/hooks.h"

constexpr size_t INIT_MESSAGES_SIZE = 9904;

// Where a message goes beside the buffer; any may be null.
struct InitMessageSinks {
  FILE* crashLog;                         // open from the end of pass 1
  void (*progress)(const char* text);     // the frame's progress line
  uint32_t stepDelayMs;                   // InitStepDelay
};

InitMessageSinks* InitMessageSinksOf();

// Adds one message; once the buffer is full further messages are dropped
// whole (not stored, shown or copied).
void LogInitMessage(const char* format, ...) CORVAN_PRINTF(1, 2);

const char* InitMessagesText();
size_t InitMessagesLength();
void InitMessagesClear();  // tests
