// The memory monitor engine: an examine-and-deposit command interpreter in
// the manner of ODT, over one address space that its owner describes with a
// MemoryMonitor record (limits, distance between values, value size), a set
// of callbacks (display, parsing, memory access, keys and output) and a
// table of command keys.
//
// MemoryMonitorRun reads keys until the operator ends a line with a key that
// no row of the table claims, and returns that line to the owner. Inside a
// run it opens locations and shows them, deposits typed values, steps to the
// previous or next location, sets the range, mask and pattern, fills and
// searches memory, loads and saves files, and edits the typed line.
//
// The line, its copy and the default value array are shared by every
// context: only one run at a time in the whole program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/hooks.h"

// Characters a typed line holds; the bell answers any further key.
constexpr size_t MONITOR_LINE_LENGTH = 68;
// Size of the text handed to parseLine (terminator included); parseLine may
// replace the text with a message of up to that size.
constexpr size_t MONITOR_TEXT_SIZE = 72;
// Values the engine's own value array holds (an instruction of three words).
constexpr size_t MONITOR_VALUE_COUNT = 3;
// Bytes moved by one block transfer of a fill or search.
constexpr size_t MONITOR_BLOCK_SIZE = 512;

// Actions of a key-table row.
enum : uint32_t {
  MONITOR_OPEN = 0,         // open the typed location (or the last value shown)
  MONITOR_PREVIOUS = 1,     // deposit, go to the previous location
  MONITOR_NEXT = 2,         // deposit, go to the next location (once per typed value)
  MONITOR_CLOSE = 3,        // deposit, close the location
  MONITOR_RANGE_LOW = 4,    // parameters: typed, or asked for on a line of their own
  MONITOR_RANGE_HIGH = 5,
  MONITOR_INCREMENT = 6,
  MONITOR_FILL = 7,
  MONITOR_SEARCH_EQUAL = 8,
  MONITOR_SEARCH_UNEQUAL = 9,
  MONITOR_MASK = 10,
  MONITOR_PATTERN = 11,
  MONITOR_LOAD_FILE = 12,
  MONITOR_SAVE_FILE = 13,
  MONITOR_COMMAND = 14,     // no action of its own: the row's handler works
  MONITOR_ABORT = 15,       // abandons the line and ends the run
  MONITOR_END = 16,         // ends the key table
};

// Flags of a key-table row.
enum : uint32_t {
  MONITOR_DOLLAR = 0x8000,      // matches only after ESC or '$', others only before
  MONITOR_NO_NEWLINE = 0x4000,  // no CR LF echoed after the key
  MONITOR_CASE_KEPT = 0x2000,   // the key is compared as typed, not upper-cased
  MONITOR_NO_ECHO = 0x1000,     // the key itself is not echoed
  MONITOR_QUIET = 0x0800,       // the next display cycle re-reads without showing
};

struct MemoryMonitor;

struct MonitorKey {
  uint32_t kind;   // MONITOR_OPEN ... MONITOR_END
  uint32_t flags;  // MONITOR_DOLLAR ...
  uint32_t key;    // key code
  void (*handler)(MemoryMonitor* context);  // runs in place of the kind's action
};

// What a run hands back to its owner.
struct MonitorResult {
  const char* lineText;  // the line that ended the run (or parseLine's message); null after an abort
  uint32_t lastKey;      // the key that ended it, as typed
  uint32_t dollar;       // nonzero: the line ended in the dollar state
  uint32_t status;       // the error that ended the run, or 0
};

// One address space. The owner fills the first block statically; the engine
// keeps the rest from run to run (the current location, range, mask,
// pattern) and fills its defaults on the first run.
struct MemoryMonitor {
  const char* prompt;  // shown on a new line whenever no location is open
  uint32_t lowLimit;
  uint32_t highLimit;
  uint32_t step;      // address distance between two values
  uint32_t unitSize;  // bytes per value in block transfers and files, 1 to 4
  void (*showAddress)(MemoryMonitor* context, uint32_t address);  // address and separator
  void (*showValue)(MemoryMonitor* context, uint32_t value);
  // Values of the typed text into values (MONITOR_VALUE_COUNT of the
  // engine's array, or as many as the owner's array holds); may set error
  // and replace the text (MONITOR_TEXT_SIZE) with a message.
  uint32_t (*parseLine)(MemoryMonitor* context, char* text, uint32_t* values);
  uint32_t (*readValue)(MemoryMonitor* context, uint32_t address);  // may set error
  // count values of unitSize bytes each (low byte first); null: readValue
  // and writeValue value by value.
  void (*readBlock)(MemoryMonitor* context, uint32_t address, uint8_t* buffer, uint32_t count);
  void (*writeValue)(MemoryMonitor* context, uint32_t address, uint32_t value);  // may set error
  void (*writeBlock)(MemoryMonitor* context, uint32_t address, const uint8_t* buffer, uint32_t count);
  uint32_t (*getKey)(MemoryMonitor* context);  // waits for the operator's next key
  void (*putChar)(MemoryMonitor* context, int character);
  // Asked during fill and search (afterHit: just after a hit was shown);
  // nonzero stops.
  int (*pollBreak)(MemoryMonitor* context, int afterHit);
  // Nonzero when the key may be typed into the line.
  int (*acceptChar)(MemoryMonitor* context, uint32_t key, const char* line);
  // Zero to leave a row out of the matching of this key; null: every row.
  int (*filterRow)(MemoryMonitor* context, uint32_t key, const char* line, int row);
  const MonitorKey* keyTable;  // ended by a row of kind MONITOR_END

  MonitorResult result;
  uint32_t address;  // current location
  uint32_t value;    // last value read there
  uint32_t mask;     // of a search; all ones at first
  uint32_t pattern;  // of a fill or search
  uint32_t rangeLow;
  uint32_t rangeHigh;  // highLimit at first
  uint32_t increment;  // of a fill or search; step at first
  uint32_t* values;    // values of the typed text; null: the engine's array
  uint32_t valueCount;
  uint32_t commandDone;  // a key-table command ran; a display cycle follows
  uint32_t finished;     // the run is over (still clear: the context never ran)
  uint32_t open;         // a location is open and takes the typed values
  uint32_t aborted;      // an abort key was seen in this run
  uint32_t skipDisplay;  // display cycles that re-read the location silently
  uint32_t error;        // set by a callback; the codes are the owner's
};

// Runs the engine on the context until a line ends (see above); returns the
// context's result.
const MonitorResult* MemoryMonitorRun(MemoryMonitor* context);

// printf into putChar, at most 79 characters; a line feed goes out as CR LF.
void MonitorPrintf(MemoryMonitor* context, const char* format, ...) CORVAN_PRINTF(2, 3);
