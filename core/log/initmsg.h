// Initialisation messages: the start-up progress text, kept for the dialogs
// that list it and copied to the crash log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/hooks.h"

constexpr size_t INIT_MESSAGES_SIZE = 9904;

// Where a message goes beside the buffer; any may be null. Set up during
// start-up before other threads log; later changes go through the calls
// below.
struct InitMessageSinks {
  FILE* crashLog;                         // open from the end of pass 1
  void (*progress)(const char* text);     // the frame's progress line
  uint32_t stepDelayMs;                   // InitStepDelay
};

InitMessageSinks* InitMessageSinksOf();

// Adds one message; once the buffer is full further messages are dropped
// whole (not stored, shown or copied). Any thread may log: a line's thread
// reports its failures here while the program runs.
void LogInitMessage(const char* format, ...) CORVAN_PRINTF(1, 2);

// The progress line is gone: later messages are stored and copied, but
// neither shown nor followed by the step delay.
void InitMessagesEndStartUp();

// Hands the crash log over to the exit path, which closes it; no message
// reaches it afterwards. Null when there is none.
FILE* InitMessagesTakeCrashLog();

const char* InitMessagesText();
size_t InitMessagesLength();
void InitMessagesClear();  // tests
