// The memory monitor engine over a plain array of 16-bit words: scripted key
// sequences, the transcript they produce, and the memory they leave.
#include "console/debugger/monitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/keys/keycodes.h"
#include "testsupport/testing.h"

namespace {

constexpr uint32_t CTRL_C = 3;
constexpr uint32_t D = MONITOR_DOLLAR, N = MONITOR_NO_NEWLINE, E = MONITOR_NO_ECHO, Q = MONITOR_QUIET;

struct OutOfKeys {};

// One address space of words at even addresses, with everything the engine
// did recorded.
struct Space {
  MemoryMonitor m{};
  std::vector<uint16_t> memory;
  std::set<uint32_t> unreadable, unwritable;
  std::deque<uint32_t> keys;
  std::string out;
  std::vector<uint32_t> writes;
  int reads = 0;
  std::vector<std::pair<uint32_t, uint32_t>> blockWrites;  // address, count
  std::vector<int> polls;  // afterHit of each pollBreak
  size_t stopAtPoll = 0;   // pollBreak answers 1 at this call (1-based)
  bool refuseCaret = false;
};

Space* gSpace;

bool Bad(MemoryMonitor* m, uint32_t address, const std::set<uint32_t>& refused) {
  if (address & 1) {
    m->error = 3;
    return true;
  }
  if (address / 2 >= gSpace->memory.size() || refused.count(address)) {
    m->error = 1;
    return true;
  }
  return false;
}

void ShowAddress(MemoryMonitor* m, uint32_t address) { MonitorPrintf(m, "%06o/", address); }
void ShowValue(MemoryMonitor* m, uint32_t value) { MonitorPrintf(m, "%06o ", value); }

// Octal numbers; "I" stands for an instruction of three words; anything
// else is an error whose message replaces the text.
uint32_t ParseLine(MemoryMonitor* m, char* text, uint32_t* values) {
  if (!*text) return 0;
  if (strcmp(text, "I") == 0) {
    values[0] = 012737;
    values[1] = 1;
    values[2] = 0177560;
    return 3;
  }
  if (strspn(text, "01234567") == strlen(text)) {
    values[0] = static_cast<uint32_t>(strtoul(text, nullptr, 8));
    return 1;
  }
  std::string copy = text;
  snprintf(text, MONITOR_TEXT_SIZE, "Bad: %s", copy.c_str());
  m->error = 2;
  return 0;
}

uint32_t ReadValue(MemoryMonitor* m, uint32_t address) {
  gSpace->reads++;
  if (Bad(m, address, gSpace->unreadable)) return 0;
  return gSpace->memory[address / 2];
}

void WriteValue(MemoryMonitor* m, uint32_t address, uint32_t value) {
  if (Bad(m, address, gSpace->unwritable)) return;
  gSpace->writes.push_back(address);
  gSpace->memory[address / 2] = static_cast<uint16_t>(value);
}

// A block writer that records its pieces.
void WriteBlock(MemoryMonitor* m, uint32_t address, const uint8_t* buffer, uint32_t count) {
  gSpace->blockWrites.emplace_back(address, count);
  for (uint32_t i = 0; i < count; i++) WriteValue(m, address + 2 * i, buffer[2 * i] | buffer[2 * i + 1] << 8);
}

uint32_t GetKey(MemoryMonitor*) {
  if (gSpace->keys.empty()) throw OutOfKeys{};
  uint32_t key = gSpace->keys.front();
  gSpace->keys.pop_front();
  return key;
}

void PutChar(MemoryMonitor*, int c) { gSpace->out += static_cast<char>(c); }

int PollBreak(MemoryMonitor*, int afterHit) {
  gSpace->polls.push_back(afterHit);
  return gSpace->polls.size() == gSpace->stopAtPoll;
}

int AcceptChar(MemoryMonitor*, uint32_t key, const char*) {
  return key < 256 && (isalnum(static_cast<int>(key)) || strchr(".,+-@#()< ", static_cast<int>(key)));
}

int FilterRow(MemoryMonitor* m, uint32_t, const char*, int row) {
  return !(gSpace->refuseCaret && m->keyTable[row].key == '^');
}

void ShowCount(MemoryMonitor* m) { MonitorPrintf(m, "count %u", m->valueCount); }
void ShowOnce(MemoryMonitor* m) { MonitorPrintf(m, "%06o", m->value); }
void Finish(MemoryMonitor* m) { m->finished = 1; }

const MonitorKey kKeys[] = {
    {MONITOR_PREVIOUS, 0, '^', nullptr},
    {MONITOR_PREVIOUS, E, KEY_UP, nullptr},
    {MONITOR_NEXT, E, KEY_LF, nullptr},
    {MONITOR_NEXT, E, KEY_DOWN, nullptr},
    {MONITOR_CLOSE, E, KEY_CR, nullptr},
    {MONITOR_ABORT, E, CTRL_C, nullptr},
    {MONITOR_ABORT, D | E, CTRL_C, nullptr},
    {MONITOR_RANGE_LOW, N | Q, '<', nullptr},
    {MONITOR_RANGE_HIGH, D | N, 'H', nullptr},
    {MONITOR_FILL, D | N, 'F', nullptr},
    {MONITOR_SEARCH_EQUAL, D | N, 'S', nullptr},
    {MONITOR_SEARCH_UNEQUAL, D | N, 'N', nullptr},
    {MONITOR_MASK, D | N, 'I', nullptr},
    {MONITOR_PATTERN, D | N, 'W', nullptr},
    {MONITOR_OPEN, E, '/', nullptr},
    {MONITOR_INCREMENT, D | N, 'K', nullptr},
    {MONITOR_LOAD_FILE, D | N, 'L', nullptr},
    {MONITOR_SAVE_FILE, D | N, 'V', nullptr},
    {MONITOR_COMMAND, D | N, 'R', ShowCount},
    {MONITOR_COMMAND, N | Q, '=', ShowOnce},
    {MONITOR_COMMAND, MONITOR_CASE_KEPT | N, 'q', Finish},
    {MONITOR_END, 0, 0, nullptr},
};

class Monitor : public ::testing::Test {
 protected:
  void SetUp() override { Build(64); }
  void TearDown() override { gSpace = nullptr; }

  // A fresh space of the given number of words.
  void Build(size_t words) {
    s = Space{};
    s.memory.assign(words, 0);
    MemoryMonitor& m = s.m;
    m.prompt = "> ";
    m.lowLimit = 0;
    m.highLimit = static_cast<uint32_t>(2 * (words - 1));
    m.step = 2;
    m.unitSize = 2;
    m.showAddress = ShowAddress;
    m.showValue = ShowValue;
    m.parseLine = ParseLine;
    m.readValue = ReadValue;
    m.writeValue = WriteValue;
    m.getKey = GetKey;
    m.putChar = PutChar;
    m.pollBreak = PollBreak;
    m.acceptChar = AcceptChar;
    m.filterRow = FilterRow;
    m.keyTable = kKeys;
    gSpace = &s;
  }

  void Type(const char* text) {
    for (const char* p = text; *p; p++) s.keys.push_back(static_cast<unsigned char>(*p));
  }
  void Key(uint32_t key) { s.keys.push_back(key); }

  // One run over the keys queued; every key must be used.
  const MonitorResult* Run() {
    s.out.clear();
    const MonitorResult* result = nullptr;
    try {
      result = MemoryMonitorRun(&s.m);
    } catch (const OutOfKeys&) {
      ADD_FAILURE() << "the run wanted more keys; transcript: " << Printable(s.out);
      return &s.m.result;
    }
    EXPECT_TRUE(s.keys.empty()) << s.keys.size() << " keys left; transcript: " << Printable(s.out);
    EXPECT_EQ(result, &s.m.result);
    EXPECT_EQ(s.m.finished, 1u);
    return result;
  }

  static std::string Printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
      if (c == '\r') shown += "\\r";
      else if (c == '\n') shown += "\\n";
      else if (c == '\a') shown += "\\a";
      else if (c == '\b') shown += "\\b";
      else shown += c;
    }
    return shown;
  }

  uint16_t& At(uint32_t address) { return s.memory[address / 2]; }

  Space s;
};

#define EXPECT_TRANSCRIPT(expected) EXPECT_EQ(Printable(s.out), Printable(expected))

TEST_F(Monitor, ExamineDepositStepAndClose) {
  At(0100) = 0123;
  Type("100/");
  Type("5");
  Key(KEY_LF);
  Type("7^");
  Key(KEY_CR);
  Type("77!");
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("\r\n> 100\r\n000100/000123 5\r\n000102/000000 7^\r\n000100/000005 \r\n\r\n> 77");
  EXPECT_EQ(At(0100), 5);
  EXPECT_EQ(At(0102), 7);
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{0100, 0102}));
  EXPECT_FALSE(s.m.open);
  EXPECT_EQ(r->lastKey, uint32_t{'!'});
  EXPECT_STREQ(r->lineText, "77");
  EXPECT_EQ(r->dollar, 0u);
  EXPECT_EQ(r->status, 0u);
  EXPECT_EQ(s.m.valueCount, 1u);
  EXPECT_EQ(s.m.values[0], 077u);
}

TEST_F(Monitor, FirstRunDefaultsAndLocationKeptAcrossRuns) {
  Type("0/");
  Key(KEY_UP);  // previous from the lowest location: the highest
  Type("!");
  Run();
  EXPECT_TRANSCRIPT("\r\n> 0\r\n000000/000000 \r\n000176/000000 ");
  EXPECT_EQ(s.m.address, 0176u);
  EXPECT_EQ(s.m.mask, 0xFFFFFFFFu);
  EXPECT_EQ(s.m.rangeHigh, 0176u);
  EXPECT_EQ(s.m.increment, 2u);

  At(0176) = 042;
  Key(KEY_DOWN);  // next from the highest location: the lowest
  Key(KEY_F5);    // no row, not typeable: ends the line
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("000176/000042 \r\n000000/000000 ");
  EXPECT_EQ(s.m.address, 0u);
  EXPECT_TRUE(s.m.open);
  EXPECT_EQ(r->lastKey, uint32_t{KEY_F5});
  EXPECT_STREQ(r->lineText, "");
}

TEST_F(Monitor, ThreeValuesFillThreeLocationsAndNextAdvancesThreeTimes) {
  Type("10/I");
  Key(KEY_LF);
  Type("!");
  Run();
  EXPECT_EQ(At(010), 012737);
  EXPECT_EQ(At(012), 1);
  EXPECT_EQ(At(014), 0177560);
  EXPECT_EQ(s.m.address, 016u);

  // Values that would fall beyond the end of the space are refused.
  s.writes.clear();
  Type("174/I");
  Key(KEY_LF);
  Type("!");
  Run();
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{0174, 0176}));
  EXPECT_NE(s.out.find('\a'), std::string::npos);
  EXPECT_EQ(s.m.address, 2u);  // 176, then around to 0 and 2
}

TEST_F(Monitor, LineEditing) {
  Type("12");
  Key(KEY_BS);
  Type("3");
  Key(KEY_RUBOUT);
  Key(KEY_RUBOUT);
  Key(KEY_RUBOUT);  // nothing left to erase
  Type("45!");
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("\r\n> 12\b \b3\b \b\b \b45");
  EXPECT_STREQ(r->lineText, "45");

  // A full line takes no further character.
  std::string full(MONITOR_LINE_LENGTH, '1');
  Type(full.c_str());
  Type("22!");
  r = Run();
  EXPECT_EQ(r->lineText, full);
  EXPECT_EQ(Printable(s.out), Printable("\r\n> " + full + "\a\a"));
}

TEST_F(Monitor, DollarState) {
  Key(KEY_ESC);
  Type("$");
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("\r\n> $$");
  EXPECT_EQ(r->lastKey, uint32_t{'$'});
  EXPECT_EQ(r->dollar, 1u);

  Type("12");
  Key(KEY_ESC);
  Type("g");  // in the dollar state letters are not typed into the line
  r = Run();
  EXPECT_TRANSCRIPT("\r\n> 12$");
  EXPECT_EQ(r->lastKey, uint32_t{'g'});
  EXPECT_EQ(r->dollar, 1u);
  EXPECT_STREQ(r->lineText, "12");
  EXPECT_EQ(s.m.valueCount, 1u);
  EXPECT_EQ(s.m.values[0], 012u);

  // 'H' is a dollar row: outside the dollar state it is a letter.
  Type("H!");
  r = Run();
  EXPECT_TRANSCRIPT("\r\n> H");
  EXPECT_STREQ(r->lineText, "Bad: H");  // the parser's verdict on "H"
  EXPECT_EQ(r->status, 2u);
}

TEST_F(Monitor, AbortEndsTheRunWithoutALine) {
  Type("12");
  Key(CTRL_C);
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("\r\n> 12");
  EXPECT_TRUE(s.m.aborted);
  EXPECT_EQ(r->lastKey, CTRL_C);
  EXPECT_EQ(r->lineText, nullptr);
  EXPECT_EQ(r->status, 0u);

  Key(KEY_ESC);
  Key(CTRL_C);  // the dollar row
  r = Run();
  EXPECT_TRUE(s.m.aborted);
  EXPECT_EQ(r->lastKey, CTRL_C);
}

TEST_F(Monitor, ParameterAskedOnItsOwnLine) {
  Key(KEY_ESC);
  Type("H100");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_TRANSCRIPT("\r\n> $H000176 100\r\n\r\n> ");
  EXPECT_EQ(s.m.rangeHigh, 0100u);

  // An empty line keeps the old value silently.
  Key(KEY_ESC);
  Type("H");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_TRANSCRIPT("\r\n> $H000100 \r\n\r\n> ");
  EXPECT_EQ(s.m.rangeHigh, 0100u);

  // Text that is no value, and a value out of bounds, ring the bell.
  Key(KEY_ESC);
  Type("Hx");
  Key(KEY_CR);
  Type("300");
  Key(KEY_ESC);
  Type("H!");
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("\r\n> $H000100 x\r\n\a\r\n> 300$H\a\r\n> ");
  EXPECT_EQ(s.m.rangeHigh, 0100u);
  EXPECT_EQ(r->status, 0u);
}

TEST_F(Monitor, AbortInAParameterLineKeepsTheValueAndTheNextKeyEndsTheRun) {
  Key(KEY_ESC);
  Type("H1");
  Key(CTRL_C);
  Type("Z");
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("\r\n> $H000176 1\r\n> ");
  EXPECT_EQ(s.m.rangeHigh, 0176u);
  EXPECT_TRUE(s.m.aborted);
  EXPECT_EQ(r->lastKey, CTRL_C);
  EXPECT_EQ(r->lineText, nullptr);
}

TEST_F(Monitor, QuietParameterClosesAndRereadsSilently) {
  Type("10/20<");
  Type("!");
  Run();
  EXPECT_TRANSCRIPT("\r\n> 10\r\n000010/000000 20<");
  EXPECT_EQ(s.m.rangeLow, 020u);
  EXPECT_FALSE(s.m.open);
  EXPECT_EQ(s.reads, 2);  // shown once, re-read once without showing

  Type("200<!");  // beyond the space: refused
  Run();
  EXPECT_EQ(s.m.rangeLow, 020u);
  EXPECT_NE(s.out.find('\a'), std::string::npos);
}

TEST_F(Monitor, IncrementOfZeroIsRefused) {
  Type("0");
  Key(KEY_ESC);
  Type("K4");
  Key(KEY_ESC);
  Type("K!");
  Run();
  EXPECT_EQ(s.m.increment, 4u);
  EXPECT_EQ(s.out.find('\a'), s.out.find("0$K") + 3);
}

TEST_F(Monitor, OneShotCommandDoesNotShowTheLocationAgain) {
  At(0100) = 0123;
  Type("100/=");
  Key(KEY_LF);
  Type("!");
  Run();
  EXPECT_TRANSCRIPT("\r\n> 100\r\n000100/000123 =000123\r\n000102/000000 ");
}

TEST_F(Monitor, CommandRowsFilterAndCase) {
  Type("5");
  Key(KEY_ESC);
  Type("R!");
  Run();
  EXPECT_TRANSCRIPT("\r\n> 5$Rcount 1\r\n> ");

  Type("Q");  // the 'q' row keeps case: 'Q' is a letter of the line
  Key(KEY_BS);
  Type("q");  // its handler ends the run
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("\r\n> Q\b \bq");
  EXPECT_EQ(r->lastKey, uint32_t{'q'});
  EXPECT_EQ(r->status, 0u);

  s.refuseCaret = true;
  Type("10/^");
  r = Run();
  EXPECT_EQ(r->lastKey, uint32_t{'^'});  // no row took it: the line ended
  EXPECT_EQ(s.m.address, 010u);
}

TEST_F(Monitor, CallbackErrorsEndTheRun) {
  s.unreadable.insert(0100);
  Type("100/");
  const MonitorResult* r = Run();
  EXPECT_TRANSCRIPT("\r\n> 100\r\n000100/");
  EXPECT_EQ(r->status, 1u);

  s.unreadable.clear();
  s.unwritable.insert(0100);
  Type("5");
  Key(KEY_LF);
  r = Run();
  EXPECT_EQ(r->status, 1u);
  EXPECT_EQ(s.m.address, 0100u);  // the failed deposit does not move on

  Type("101/");
  r = Run();
  EXPECT_EQ(r->status, 3u);

  // A parse error on a command key leaves the parser's message as the line.
  s.m.open = 0;
  Type("x/");
  r = Run();
  EXPECT_EQ(r->status, 2u);
  EXPECT_STREQ(r->lineText, "Bad: x");
  EXPECT_EQ(r->lastKey, uint32_t{'/'});
}

// Sets range, pattern and (when nonzero) mask by keys: "lo<", "hi$H", ...
void QueueRange(Monitor* t, const char* low, const char* high) {
  (void)t;
  for (const char* p = low; *p; p++) gSpace->keys.push_back(static_cast<unsigned char>(*p));
  gSpace->keys.push_back('<');
  for (const char* p = high; *p; p++) gSpace->keys.push_back(static_cast<unsigned char>(*p));
  gSpace->keys.push_back(KEY_ESC);
  gSpace->keys.push_back('H');
}

TEST_F(Monitor, FillCoversTheRangeAndNothingElse) {
  QueueRange(this, "10", "20");
  Type("777");
  Key(KEY_ESC);
  Type("W");
  Key(KEY_ESC);
  Type("F!");
  Run();
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{010, 012, 014, 016, 020}));
  for (uint32_t a : {010, 012, 014, 016, 020}) EXPECT_EQ(At(a), 0777) << std::oct << a;
  EXPECT_EQ(At(6), 0);
  EXPECT_EQ(At(022), 0);

  // A value typed before the key is the new end of the range, at most the
  // end of the space.
  s.writes.clear();
  Type("24");
  Key(KEY_ESC);
  Type("F!");
  Run();
  EXPECT_EQ(s.m.rangeHigh, 024u);
  EXPECT_EQ(s.writes.back(), 024u);
  Type("400");
  Key(KEY_ESC);
  Type("F!");
  Run();
  EXPECT_EQ(s.m.rangeHigh, 0176u);
  EXPECT_EQ(At(0176), 0777);

  // Low above high: nothing is written.
  s.writes.clear();
  QueueRange(this, "30", "20");
  Key(KEY_ESC);
  Type("F!");
  Run();
  EXPECT_TRUE(s.writes.empty());
}

TEST_F(Monitor, FillGoesInBlocksAndStopsOnABreak) {
  Build(1024);
  s.m.writeBlock = WriteBlock;
  Type("5");
  Key(KEY_ESC);
  Type("W");
  Key(KEY_ESC);
  Type("F!");
  Run();
  EXPECT_EQ(s.blockWrites, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 256}, {01000, 256}, {02000, 256}, {03000, 256}}));
  EXPECT_EQ(s.polls, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(At(03776), 5);

  // 257 values: a full block and one more.
  s.blockWrites.clear();
  s.polls.clear();
  QueueRange(this, "2", "1002");
  Key(KEY_ESC);
  Type("F!");
  Run();
  EXPECT_EQ(s.blockWrites, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 256}, {01002, 1}}));

  // A break after the first block ends the fill.
  s.blockWrites.clear();
  s.polls.clear();
  s.stopAtPoll = 1;
  QueueRange(this, "0", "3776");
  Key(KEY_ESC);
  Type("F!");
  Run();
  EXPECT_EQ(s.blockWrites.size(), 1u);
}

TEST_F(Monitor, FillWithAnotherIncrementGoesValueByValue) {
  QueueRange(this, "10", "30");
  Type("4");
  Key(KEY_ESC);
  Type("K1");
  Key(KEY_ESC);
  Type("W");
  Key(KEY_ESC);
  Type("F!");
  Run();
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{010, 014, 020, 024, 030}));
  EXPECT_EQ(s.polls.size(), 5u);
  EXPECT_EQ(At(012), 0);
}

TEST_F(Monitor, SearchShowsEveryHitUnderTheMask) {
  At(4) = 0777;
  At(010) = 01777;
  At(020) = 0777;
  Type("777");
  Key(KEY_ESC);
  Type("W");
  Key(KEY_ESC);
  Type("S!");
  Run();
  EXPECT_EQ(Printable(s.out), Printable("\r\n> 777$W\r\n> $S000004/000777 \r\n000020/000777 \r\n\r\n> "));

  Type("777");
  Key(KEY_ESC);
  Type("I");
  Key(KEY_ESC);
  Type("S!");
  Run();
  EXPECT_NE(s.out.find("000010/001777 \r\n"), std::string::npos);
  EXPECT_EQ(s.m.mask, 0777u);

  // Unequal: every value that differs from the pattern under the mask.
  Type("0");
  Key(KEY_ESC);
  Type("W");
  Key(KEY_ESC);
  Type("N!");
  Run();
  EXPECT_EQ(Printable(s.out),
            Printable("\r\n> 0$W\r\n> $N000004/000777 \r\n000010/001777 \r\n000020/000777 \r\n\r\n> "));

  // A break after the first hit ends the search.
  s.polls.clear();
  s.stopAtPoll = 1;
  Key(KEY_ESC);
  Type("N!");
  Run();
  EXPECT_EQ(s.polls, (std::vector<int>{1}));
  EXPECT_EQ(s.out.find("000010/"), std::string::npos);
}

TEST_F(Monitor, SearchOfOneLocationReadsOneValue) {
  QueueRange(this, "10", "10");
  Type("!");
  Run();
  s.reads = 0;
  Key(KEY_ESC);
  Type("S!");
  Run();
  EXPECT_EQ(s.reads, 1);
}

TEST_F(Monitor, SearchAcrossBlocksStopsAtTheRangeBounds) {
  Build(1024);
  // Pieces of 256 values from 776: the first ends at 1774, the second
  // begins at 1776.
  for (uint32_t a : {0774u, 01774u, 01776u, 03776u}) At(a) = 5;
  Type("5");
  Key(KEY_ESC);
  Type("W");
  QueueRange(this, "776", "3774");
  Key(KEY_ESC);
  Type("S!");
  Run();
  std::string hits = s.out.substr(s.out.rfind("$S") + 2);
  EXPECT_EQ(Printable(hits), Printable("001774/000005 \r\n001776/000005 \r\n\r\n> "));
  EXPECT_EQ(s.polls, (std::vector<int>{1, 0, 1, 0, 0}));  // three pieces, a hit in two

  // With another increment the values are read one by one.
  QueueRange(this, "1770", "2000");
  Type("4");
  Key(KEY_ESC);
  Type("K!");
  Run();
  s.reads = 0;
  Key(KEY_ESC);
  Type("S!");
  Run();
  hits = s.out.substr(s.out.rfind("$S") + 2);
  EXPECT_EQ(Printable(hits), Printable("001774/000005 \r\n\r\n> "));
  EXPECT_EQ(s.reads, 3);
}

TEST_F(Monitor, FileNameLineEditing) {
  Type("10/");
  Key(KEY_ESC);
  Type("Lab");
  Key(KEY_ESC);  // erases the whole line
  Key(KEY_UP);   // a special key: the bell, and the location closes
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_TRANSCRIPT(
      "\r\n> 10\r\n000010/000000 $LEnter filename to load into 000000/000176/ab\b \b\b \b\a\r\nCancelled\r\n\r\n> ");
  EXPECT_FALSE(s.m.open);
}

// Runs in a temporary folder, so that the file names stay short.
class MonitorFiles : public Monitor {
 protected:
  void SetUp() override {
    Monitor::SetUp();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    Monitor::TearDown();
  }
  TempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(MonitorFiles, SaveAndLoad) {
  for (uint32_t a = 010; a <= 020; a += 2) At(a) = static_cast<uint16_t>(0x1100 + a);
  QueueRange(this, "10", "20");
  Type("12");
  Key(KEY_ESC);
  Type("Vimage");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_NE(s.out.find("12$VEnter filename to create from 000012/000020/image\r\n\r\n"), std::string::npos)
      << Printable(s.out);
  std::string expected;
  for (uint32_t a = 012; a <= 020; a += 2) expected += {static_cast<char>(At(a) & 0xFF), static_cast<char>(At(a) >> 8)};
  EXPECT_EQ(TempDir::Read(dir_.File("image")), expected);

  // Loaded from the start typed through the end of the range.
  QueueRange(this, "0", "100");
  Type("40");
  Key(KEY_ESC);
  Type("Limage");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_EQ(At(040), At(012));
  EXPECT_EQ(At(046), At(020));
  EXPECT_EQ(At(050), 0);

  // A file longer than the range stops at its end.
  s.writes.clear();
  QueueRange(this, "60", "62");
  Key(KEY_ESC);
  Type("Limage");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{060, 062}));

  // A short last value has zeros above its bytes.
  dir_.Write("odd", std::string("\x01\x02\x03", 3));
  QueueRange(this, "0", "176");
  Type("70");
  Key(KEY_ESC);
  Type("Lodd");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_EQ(At(070), 0x0201);
  EXPECT_EQ(At(072), 0x0003);
}

TEST_F(MonitorFiles, MessagesAndProgress) {
  Key(KEY_ESC);
  Type("Lmissing");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_NE(s.out.find("missing\r\nFile open error\r\n"), std::string::npos) << Printable(s.out);

  Key(KEY_ESC);
  Type("Vnodir/x");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_NE(s.out.find("x\r\nFile create error\r\n"), std::string::npos) << Printable(s.out);

  Key(KEY_ESC);
  Type("V");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_NE(s.out.find("Cancelled\r\n"), std::string::npos);

  // 65 values: one dot, before the last.
  Build(1024);
  QueueRange(this, "0", "200");
  Key(KEY_ESC);
  Type("Vdump");
  Key(KEY_CR);
  Type("!");
  Run();
  EXPECT_NE(s.out.find("dump\r\n.\r\n"), std::string::npos) << Printable(s.out);
  EXPECT_EQ(TempDir::Read(dir_.File("dump")).size(), 130u);

  // A read error ends the run; what was saved stays.
  s.unreadable.insert(4);
  Key(KEY_ESC);
  Type("Vpart");
  Key(KEY_CR);
  const MonitorResult* r = Run();
  EXPECT_EQ(r->status, 1u);
  EXPECT_EQ(TempDir::Read(dir_.File("part")).size(), 4u);
}

}  // namespace
