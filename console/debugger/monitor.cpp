#include "console/debugger/monitor.h"

#include <cstdarg>
#include <cstdio>

#include "core/keys/keycodes.h"
#include "core/util/strings.h"

namespace {

constexpr int BELL = 7;

// Storage shared by every context: one run at a time.
struct MonitorState {
  char line[MONITOR_LINE_LENGTH + 1];
  size_t lineLength;
  char text[MONITOR_TEXT_SIZE];  // the copy that lineText points to
  uint32_t values[MONITOR_VALUE_COUNT];
  bool dollarState;  // ESC or '$' was typed on this line
};

MonitorState gState;

void Put(MemoryMonitor* m, int c) { m->putChar(m, c); }
void NewLine(MemoryMonitor* m) { MonitorPrintf(m, "\n"); }

void ClearLine() {
  gState.lineLength = 0;
  gState.line[0] = 0;
}

// Erases the last character of the line, on the screen too.
void EraseLast(MemoryMonitor* m) {
  if (gState.lineLength == 0) return;
  gState.line[--gState.lineLength] = 0;
  MonitorPrintf(m, "\b \b");
}

// Appends and echoes the key, or rings the bell when the line is full.
void AppendKey(MemoryMonitor* m, uint32_t key) {
  if (gState.lineLength >= MONITOR_LINE_LENGTH) {
    Put(m, BELL);
    return;
  }
  gState.line[gState.lineLength++] = static_cast<char>(key);
  gState.line[gState.lineLength] = 0;
  Put(m, static_cast<int>(key));
}

uint32_t UpperKey(uint32_t key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// The key as a row compares it: upper-cased below 256 unless the row keeps case.
uint32_t KeyForRow(const MonitorKey& row, uint32_t key) {
  return key < 256 && !(row.flags & MONITOR_CASE_KEPT) ? UpperKey(key) : key;
}

bool RowMatches(MemoryMonitor* m, int index, uint32_t key) {
  const MonitorKey& row = m->keyTable[index];
  if (m->filterRow && !m->filterRow(m, key, gState.line, index)) return false;
  if (((row.flags & MONITOR_DOLLAR) != 0) != gState.dollarState) return false;
  return KeyForRow(row, key) == row.key;
}

// The first row that matches the key, or -1; abortOnly: rows of kind ABORT.
int FindRow(MemoryMonitor* m, uint32_t key, bool abortOnly) {
  for (int i = 0; m->keyTable[i].kind != MONITOR_END; i++) {
    if (abortOnly && m->keyTable[i].kind != MONITOR_ABORT) continue;
    if (RowMatches(m, i, key)) return i;
  }
  return -1;
}

// True when the key ends the run as an abort (or follows one).
bool AbortCheck(MemoryMonitor* m, uint32_t key) {
  if (m->aborted) return true;
  int index = FindRow(m, key, true);
  if (index < 0) return false;
  ClearLine();
  if (!(m->keyTable[index].flags & MONITOR_NO_ECHO)) Put(m, static_cast<int>(key));
  m->aborted = 1;
  m->result.lastKey = key;
  m->result.lineText = nullptr;
  return true;
}

// Reads a line into gState.line: CR ends it, ESC erases it, a special key
// rings the bell and closes the location. False after an abort.
bool ReadLine(MemoryMonitor* m) {
  ClearLine();
  for (;;) {
    uint32_t key = m->getKey(m);
    if (AbortCheck(m, key)) return false;
    if (key == KEY_BS || key == KEY_RUBOUT) {
      EraseLast(m);
    } else if (key == KEY_CR) {
      NewLine(m);
      return true;
    } else if (key == KEY_ESC) {
      while (gState.lineLength) EraseLast(m);
    } else if (key >= 256) {
      Put(m, BELL);
      m->open = 0;
    } else {
      AppendKey(m, key);
    }
  }
}

// Parses the text (already in gState.text) into the context's values.
uint32_t ParseText(MemoryMonitor* m) { return m->parseLine(m, gState.text, m->values); }

void Clamp(MemoryMonitor* m) {
  if (m->address < m->lowLimit) m->address = m->lowLimit;
  if (m->address > m->highLimit) m->address = m->highLimit;
}

// Value i of a buffer of unitSize-byte units, low byte first.
uint32_t GetUnit(const uint8_t* buffer, uint32_t i, uint32_t unitSize) {
  uint32_t value = 0;
  for (uint32_t b = unitSize; b-- > 0;) value = value << 8 | buffer[i * unitSize + b];
  return value;
}

void PutUnit(uint8_t* buffer, uint32_t i, uint32_t unitSize, uint32_t value) {
  for (uint32_t b = 0; b < unitSize; b++, value >>= 8) buffer[i * unitSize + b] = static_cast<uint8_t>(value);
}

void DefaultReadBlock(MemoryMonitor* m, uint32_t address, uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    uint32_t value = m->readValue(m, address + i * m->step);
    if (m->error) return;
    PutUnit(buffer, i, m->unitSize, value);
  }
}

void DefaultWriteBlock(MemoryMonitor* m, uint32_t address, const uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    m->writeValue(m, address + i * m->step, GetUnit(buffer, i, m->unitSize));
    if (m->error) return;
  }
}

// Writes the typed values into the open location and those after it. The
// space ends at highLimit: values that would fall beyond it are refused.
void Deposit(MemoryMonitor* m) {
  if (!m->open) return;
  for (uint32_t i = 0; i < m->valueCount; i++) {
    uint64_t at = m->address + uint64_t{i} * m->step;
    if (at > m->highLimit) {
      Put(m, BELL);
      return;
    }
    m->writeValue(m, static_cast<uint32_t>(at), m->values[i]);
    if (m->error) return;
  }
}

// A parameter: the typed value, or one asked for on a line of its own.
// Out of bounds, or text without a value: the bell, and the old value stays.
uint32_t Parameter(MemoryMonitor* m, uint32_t old, uint32_t min, uint32_t max) {
  m->open = 0;
  m->skipDisplay = 0;
  uint32_t count = m->valueCount;
  bool typed = false;
  if (count == 0) {
    m->showValue(m, old);
    if (ReadLine(m)) {
      typed = gState.lineLength > 0;
      CopyText(gState.text, sizeof gState.text, gState.line);
      count = ParseText(m);
      if (m->error) {  // text that is no value only rings the bell
        m->error = 0;
        count = 0;
      }
    }
  }
  if (count == 0) {
    if (typed) Put(m, BELL);
    return old;
  }
  if (m->values[0] >= min && m->values[0] <= max) return m->values[0];
  Put(m, BELL);
  return old;
}

// A value typed before a fill or search key sets the end of the range.
void TypedHighBound(MemoryMonitor* m) {
  if (m->valueCount) m->rangeHigh = m->values[0] < m->highLimit ? m->values[0] : m->highLimit;
}

// Fill and search walk the range with their own cursor; the current
// location stays where it was. An empty range (low above high) is left alone.
void Fill(MemoryMonitor* m) {
  TypedHighBound(m);
  if (m->rangeLow > m->rangeHigh) return;
  if (m->increment != m->step) {
    for (uint64_t at = m->rangeLow; at <= m->rangeHigh; at += m->increment) {
      m->writeValue(m, static_cast<uint32_t>(at), m->pattern);
      if (m->error || m->pollBreak(m, 0)) return;
    }
    return;
  }
  uint8_t buffer[MONITOR_BLOCK_SIZE];
  uint32_t perBlock = MONITOR_BLOCK_SIZE / m->unitSize;
  for (uint32_t i = 0; i < perBlock; i++) PutUnit(buffer, i, m->unitSize, m->pattern);
  for (uint64_t at = m->rangeLow;;) {
    uint64_t count = (m->rangeHigh - at) / m->step + 1;
    uint32_t piece = static_cast<uint32_t>(count < perBlock ? count : perBlock);
    m->writeBlock(m, static_cast<uint32_t>(at), buffer, piece);
    if (m->error) return;
    at += uint64_t{m->step} * piece;
    if (m->pollBreak(m, 0) || piece == count) return;
  }
}

// Shows every value of the range that equals (or, unequal, differs from)
// the pattern, both under the mask.
void Search(MemoryMonitor* m, bool unequal) {
  TypedHighBound(m);
  if (m->rangeLow > m->rangeHigh) return;
  uint32_t key = m->pattern & m->mask;
  uint8_t buffer[MONITOR_BLOCK_SIZE];
  uint32_t perBlock = MONITOR_BLOCK_SIZE / m->unitSize;
  bool blocks = m->increment == m->step;
  for (uint64_t at = m->rangeLow;;) {
    uint64_t count = (m->rangeHigh - at) / m->increment + 1;
    uint32_t piece = static_cast<uint32_t>(count < perBlock ? count : perBlock);
    if (blocks) {
      m->readBlock(m, static_cast<uint32_t>(at), buffer, piece);
      if (m->error) return;
    } else {
      for (uint32_t i = 0; i < piece; i++) {
        uint32_t value = m->readValue(m, static_cast<uint32_t>(at + uint64_t{i} * m->increment));
        if (m->error) return;
        PutUnit(buffer, i, m->unitSize, value);
      }
    }
    for (uint32_t i = 0; i < piece; i++) {
      uint32_t value = GetUnit(buffer, i, m->unitSize);
      if (((value & m->mask) == key) == unequal) continue;
      m->showAddress(m, static_cast<uint32_t>(at + uint64_t{i} * m->increment));
      m->showValue(m, value);
      NewLine(m);
      if (m->pollBreak(m, 1)) return;
    }
    at += uint64_t{m->increment} * piece;
    if (m->pollBreak(m, 0) || piece == count) return;
  }
}

// Asks for a file name for a transfer between start and rangeHigh; null
// when cancelled.
const char* AskFileName(MemoryMonitor* m, const char* question, uint32_t start) {
  MonitorPrintf(m, "%s", question);
  m->showAddress(m, start);
  m->showAddress(m, m->rangeHigh);
  if (!ReadLine(m)) return nullptr;
  if (gState.lineLength == 0) {
    MonitorPrintf(m, "Cancelled\n");
    return nullptr;
  }
  return gState.line;
}

uint32_t TransferStart(MemoryMonitor* m) {
  uint32_t start = m->valueCount ? m->values[0] : m->rangeLow;
  if (start < m->lowLimit) start = m->lowLimit;
  if (start > m->highLimit) start = m->highLimit;
  return start;
}

// A dot before every 65th value shows progress.
void ShowProgress(MemoryMonitor* m, uint32_t done) {
  if (done && done % 64 == 0) Put(m, '.');
}

// Loads a file into memory from the start on, unitSize bytes a value; it
// stops at the end of the range it announced (rangeHigh). A short last
// value is taken with zeros above its bytes.
void LoadFile(MemoryMonitor* m) {
  uint32_t start = TransferStart(m);
  const char* name = AskFileName(m, "Enter filename to load into ", start);
  if (!name) return;
  FILE* file = fopen(name, "rb");
  if (!file) {
    MonitorPrintf(m, "File open error\n");
    return;
  }
  uint32_t done = 0;
  for (uint64_t at = start; at <= m->rangeHigh; at += m->step, done++) {
    uint8_t unit[4] = {};
    size_t got = fread(unit, 1, m->unitSize, file);
    if (got == 0) break;
    ShowProgress(m, done);
    m->writeValue(m, static_cast<uint32_t>(at), GetUnit(unit, 0, m->unitSize));
    if (m->error || got < m->unitSize) break;
  }
  fclose(file);
  NewLine(m);
}

// Saves memory from the start through rangeHigh into a new file.
void SaveFile(MemoryMonitor* m) {
  uint32_t start = TransferStart(m);
  const char* name = AskFileName(m, "Enter filename to create from ", start);
  if (!name) return;
  FILE* file = fopen(name, "wb");
  if (!file) {
    MonitorPrintf(m, "File create error\n");
    return;
  }
  uint32_t done = 0;
  bool written = true;
  for (uint64_t at = start; at <= m->rangeHigh && written; at += m->step, done++) {
    uint32_t value = m->readValue(m, static_cast<uint32_t>(at));
    if (m->error) break;
    ShowProgress(m, done);
    uint8_t unit[4];
    PutUnit(unit, 0, m->unitSize, value);
    written = fwrite(unit, 1, m->unitSize, file) == m->unitSize;
  }
  // Buffered data meets a full disk only when the file is closed.
  if (fclose(file) != 0) written = false;
  if (!written) {
    MonitorPrintf(m, "Error\n");
    return;
  }
  NewLine(m);
}

void Action(MemoryMonitor* m, const MonitorKey& row) {
  if (row.handler) {
    row.handler(m);
    return;
  }
  const uint32_t ANY = 0xFFFFFFFF;
  switch (row.kind) {
    case MONITOR_OPEN:
      m->open = 1;
      m->address = m->valueCount ? m->values[0] : m->value;
      Clamp(m);
      break;
    case MONITOR_PREVIOUS:
      Deposit(m);
      if (m->error) return;
      m->address = m->address < uint64_t{m->lowLimit} + m->step ? m->highLimit : m->address - m->step;
      Clamp(m);
      m->open = 1;
      break;
    case MONITOR_NEXT: {
      Deposit(m);
      if (m->error) return;
      uint32_t times = m->valueCount ? m->valueCount : 1;
      for (uint32_t i = 0; i < times; i++) {
        m->address = uint64_t{m->address} + m->step > m->highLimit ? m->lowLimit : m->address + m->step;
      }
      m->open = 1;
      break;
    }
    case MONITOR_CLOSE:
      Deposit(m);
      m->open = 0;
      break;
    case MONITOR_RANGE_LOW: m->rangeLow = Parameter(m, m->rangeLow, m->lowLimit, m->highLimit); break;
    case MONITOR_RANGE_HIGH: m->rangeHigh = Parameter(m, m->rangeHigh, m->lowLimit, m->highLimit); break;
    // An increment of 0 would never leave the first location.
    case MONITOR_INCREMENT: m->increment = Parameter(m, m->increment, 1, ANY); break;
    case MONITOR_FILL: Fill(m); break;
    case MONITOR_SEARCH_EQUAL: Search(m, false); break;
    case MONITOR_SEARCH_UNEQUAL: Search(m, true); break;
    case MONITOR_MASK: m->mask = Parameter(m, m->mask, 0, ANY); break;
    case MONITOR_PATTERN: m->pattern = Parameter(m, m->pattern, 0, ANY); break;
    case MONITOR_LOAD_FILE: LoadFile(m); break;
    case MONITOR_SAVE_FILE: SaveFile(m); break;
    default: break;  // MONITOR_COMMAND without a handler, MONITOR_ABORT
  }
}

const MonitorResult* EndRun(MemoryMonitor* m) {
  m->finished = 1;
  m->result.status = m->error;
  return &m->result;
}

// The line ends with a key that no row claims: it goes to the owner.
const MonitorResult* EndLine(MemoryMonitor* m, uint32_t key) {
  CopyText(gState.text, sizeof gState.text, gState.line);
  m->result.lineText = gState.text;
  m->valueCount = ParseText(m);
  m->result.lastKey = key;
  m->result.dollar = gState.dollarState;
  return EndRun(m);
}

}  // namespace

const MonitorResult* MemoryMonitorRun(MemoryMonitor* m) {
  if (!m->finished) {
    m->rangeHigh = m->highLimit;
    m->increment = m->step;
    m->mask = 0xFFFFFFFF;
    if (!m->readBlock) m->readBlock = DefaultReadBlock;
    if (!m->writeBlock) m->writeBlock = DefaultWriteBlock;
    if (!m->values) m->values = gState.values;
  }
  ClearLine();
  m->commandDone = m->finished = m->aborted = m->error = 0;
  m->result = MonitorResult{};
  Clamp(m);

  for (;;) {
    // A display cycle.
    m->commandDone = 0;
    if (m->skipDisplay) {
      m->skipDisplay--;
      m->value = m->readValue(m, m->address);
    } else if (m->open) {
      m->showAddress(m, m->address);
      m->value = m->readValue(m, m->address);
      if (!m->error) m->showValue(m, m->value);
    } else {
      MonitorPrintf(m, "\n%s", m->prompt);
    }
    if (m->error) return EndRun(m);
    gState.dollarState = false;
    ClearLine();

    while (!m->commandDone) {
      uint32_t key = m->getKey(m);
      if (AbortCheck(m, key)) return EndRun(m);
      if (key == KEY_ESC || key == '$') {
        Put(m, '$');
        if (gState.dollarState) {
          CopyText(gState.text, sizeof gState.text, gState.line);
          m->result.lineText = gState.text;
          m->result.lastKey = '$';
          m->result.dollar = 1;
          return EndRun(m);
        }
        gState.dollarState = true;
        continue;
      }
      if (key == KEY_BS || key == KEY_RUBOUT) {
        EraseLast(m);
        continue;
      }
      m->result.lastKey = key;
      int index = FindRow(m, key, false);
      if (index >= 0) {
        const MonitorKey& row = m->keyTable[index];
        if (!(row.flags & MONITOR_NO_ECHO)) Put(m, static_cast<int>(KeyForRow(row, key)));
        CopyText(gState.text, sizeof gState.text, gState.line);
        m->result.lineText = gState.text;
        if (!(row.flags & MONITOR_NO_NEWLINE)) NewLine(m);
        ClearLine();
        m->valueCount = ParseText(m);
        if (m->error) return EndRun(m);
        Action(m, row);
        if (m->error || m->finished) return EndRun(m);
        if (row.flags & MONITOR_QUIET) m->skipDisplay = 1;
        m->result.lineText = nullptr;
        m->commandDone = 1;
      } else if (!gState.dollarState && m->acceptChar(m, key, gState.line)) {
        AppendKey(m, key);
      } else {
        return EndLine(m, key);
      }
    }
  }
}

void MonitorPrintf(MemoryMonitor* m, const char* format, ...) {
  char text[80];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  for (const char* p = text; *p; p++) {
    if (*p == '\n') Put(m, '\r');
    Put(m, static_cast<unsigned char>(*p));
  }
}
