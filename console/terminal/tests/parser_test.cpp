// The parser alone: byte strings in, the actions it hands on out.
#include <gtest/gtest.h>

#include <string>

#include "console/terminal/parser.h"

namespace {

// The context handed to the actions. It carries the state because the csi action gets just the
// final byte and has to read the parameters from there.
struct Log {
  TerminalState* state;
  std::string text;
};

void Add(void* context, const std::string& entry) {
  std::string& text = static_cast<Log*>(context)->text;
  if (!text.empty()) text += ' ';
  text += entry;
}

// Bytes from 0x21 to 0x7E stand for themselves and others become two hex digits. A space becomes
// 20, since a bare space separates log entries.
std::string Byte(uint8_t b) {
  if (b >= 0x21 && b < 0x7F) return std::string(1, static_cast<char>(b));
  char hex[8];
  snprintf(hex, sizeof hex, "%02X", b);
  return hex;
}

const TerminalActions kRecorder = {
    [](void* c, uint8_t b) { Add(c, "print:" + Byte(b)); },
    [](void* c, uint8_t b) { Add(c, "control:" + Byte(b)); },
    [](void* c, uint8_t b) { Add(c, "escape:" + Byte(b)); },
    [](void* c, uint8_t final) {
      const TerminalState* st = static_cast<Log*>(c)->state;
      std::string entry = "csi:" + Byte(final) + (st->privateOffset ? "?" : "");
      // paramIndex is the index of the last parameter, so the loop includes it: ESC [ H without
      // parameters logs (0).
      for (int i = 0; i <= st->paramIndex; i++) entry += (i ? ";" : "(") + std::to_string(st->params[i]);
      Add(c, entry + ")");
    },
    [](void* c, uint8_t b) { Add(c, "line:" + Byte(b)); },
    [](void* c, int set, uint8_t b) { Add(c, "g" + std::to_string(set) + ":" + Byte(b)); },
    [](void* c, uint32_t row, uint32_t column) {
      Add(c, "address:" + std::to_string(row) + "," + std::to_string(column));
    },
    [](void* c, uint8_t b) { Add(c, "genrad:" + Byte(b)); },
};

// Each call starts from a zeroed state, so cases can't influence each other. A sequence left
// unfinished adds its parser state to the log, which is how ESC alone gives state:1.
std::string Parse(const std::string& bytes, uint32_t vt52 = 0, uint32_t genrad = 0) {
  TerminalState state{};
  state.vt52Mode = vt52;
  state.genradMode = genrad;
  Log log{&state, ""};
  for (char b : bytes) TerminalParse(&state, static_cast<uint8_t>(b), &kRecorder, &log);
  if (state.parserState != PARSE_GROUND) Add(&log, "state:" + std::to_string(state.parserState));
  return log.text;
}

TEST(TerminalParse, Vt100Dialect) {
  struct Case {
    const char* bytes;
    const char* actions;
  };
  // Parameters past the tenth share the tenth slot, so of twelve given the last value, 12, remains
  // there. An oversized number is held at 65535, and > ends its sequence at once, so the c after
  // it prints.
  const Case cases[] = {
      {"a\x7f\xff", "print:a print:7F print:FF"},
      {"\x1b[1;2H", "csi:H(1;2)"},
      {"\x1b[H", "csi:H(0)"},
      {"\x1b[;5H", "csi:H(0;5)"},
      {"\x1b[?25l", "csi:l?(25)"},
      {"\x1b[1\r2C", "control:0D csi:C(12)"},       // a control inside a sequence
      {"\x1b[1\x18" "2", "control:18 print:2"},      // CAN ends it
      {"\x1b[1\x1b[2A", "csi:A(2)"},                 // ESC starts over
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12m", "csi:m(1;2;3;4;5;6;7;8;9;12)"},
      {"\x1b[99999999999C", "csi:C(65535)"},
      {"\x1b[>c", "csi:>(0) print:c"},
      {"\x1b#6\x1b(0\x1b)B", "line:6 g0:0 g1:B"},
      {"\x1b" "7\x1b" "c\x1bZ", "escape:7 escape:c escape:Z"},
      {"\x1bY!!", "escape:Y print:! print:!"},       // no VT52 addressing in VT100
      {"\x1b:A", "escape:: print:A"},
      {"\x1b%G", "escape:% print:G"},
      {"\x1b", "state:1"},
      {"\x1b[12", "state:5"},
  };
  // The + 1 leaves the first byte, ESC in all but the first case, out of the failure text.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.bytes), c.actions) << c.bytes + 1;
}

TEST(TerminalParse, Vt52AndGenradDialects) {
  struct Case {
    const char* bytes;
    uint32_t vt52, genrad;
    const char* actions;
  };
  // VT52 addresses subtract 0x20 from each byte, so % (0x25) and & (0x26) give 5,6. With genrad
  // set, the last two cases expect the same actions whatever vt52 is.
  const Case cases[] = {
      {"\x1bY%&", 1, 0, "address:5,6"},
      {"\x1bY\r%&", 1, 0, "control:0D address:5,6"},
      {"\x1b[2J", 1, 0, "escape:[ print:2 print:J"},
      {"\x1b#6", 1, 0, "escape:# print:6"},
      {"\x1b%Gx\x1b&Gy", 1, 0, "print:x print:y"},
      {"\x1b:M", 1, 0, "genrad:M"},
      {"\x1b" "A\x1b<", 1, 0, "escape:A escape:<"},
      {"\x1b[2J\x1bY!!\x1b:I\x1b#3", 0, 1, "csi:J(2) address:1,1 genrad:I line:3"},
      {"\x1b[2J\x1bY!!\x1b:I\x1b#3", 1, 1, "csi:J(2) address:1,1 genrad:I line:3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.bytes, c.vt52, c.genrad), c.actions) << c.bytes + 1;
}

}  // namespace
