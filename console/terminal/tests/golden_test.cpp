// The golden-screen runner: every case file under golden/ holds cases of a
// byte stream pushed into a fresh terminal and the screen, cursor, region and
// replies expected afterwards. Format (one item per line, '#' comments):
//
//   case NAME          starts a case
//   type vt52          dialect (vt100, vt52, genrad; default vt100)
//   size 5 20          rows and columns (default 5 by 20)
//   config LINE        a VT100.CNF-style setting: idstring "..." / char N M / graphic N M
//   send "..."         bytes from the host (\e ESC, \r, \n, \t, \b, \xNN, \\, \")
//   key 0x13B          a key code typed
//   2|text|            the next screen row: optional line attribute digit, then the
//                      text with the escapes of send (characters above 0xFF read as ?;
//                      trailing blanks do not matter); rows not given are blank
//   :8C..              attributes of the row above, one hex digit per cell ('.' = 0)
//   cursor R C         the cursor position
//   region T B         the scroll region
//   width N            the screen width
//   hidden / shown     cursor visibility
//   reply "..."        every byte sent to the host (default: none)
//   bells N            BEL count
//
// Each case also checks that a mock window fed only by the screen's
// callbacks shows what the screen holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/terminal/termconfig.h"
#include "console/terminal/terminal.h"
#include "console/terminal/tests/mirror.h"
#include "core/util/numbers.h"
#include "testsupport/testing.h"

namespace {

struct Row {
  bool given = false;
  int lineAttr = 0;
  std::string text;
  bool hasAttrs = false;
  std::string attrs;
};

struct Step {
  bool isKey;
  std::string bytes;
  uint16_t key;
};

struct Case {
  std::string name;
  int line = 0;
  std::string type = "vt100";
  uint32_t rows = 5, columns = 20;
  std::vector<std::string> config;
  std::vector<Step> steps;
  std::vector<Row> screen;
  int cursorRow = -1, cursorColumn = -1;
  int regionTop = -1, regionBottom = -1;
  int width = -1;
  int visible = -1;
  std::string reply;
  int bells = -1;
};

// Text with escapes; sets error on a malformed one.
std::string Decode(const std::string& text, std::string* error) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x':
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2]))) {
          *error = "\\x needs two hex digits";
          return out;
        }
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default: *error = std::string("unknown escape \\") + e; break;
    }
  }
  return out;
}

// A quoted string with escapes.
std::string Unquote(const std::string& text, std::string* error) {
  size_t open = text.find('"'), close = text.rfind('"');
  if (open == std::string::npos || close == open) {
    *error = "expected a quoted string: " + text;
    return "";
  }
  return Decode(text.substr(open + 1, close - open - 1), error);
}

uint32_t Number(const std::string& word) {
  uint32_t value = 0;
  ParseNumber32(word.c_str(), &value, 10);
  return value;
}

std::vector<Case> ReadCases(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return {};
  }
  std::vector<Case> cases;
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "case") {
      cases.emplace_back();
      cases.back().name = line.substr(line.find("case") + 5);
      cases.back().line = number;
      continue;
    }
    if (cases.empty()) {
      *error = path + ":" + std::to_string(number) + ": text before the first case";
      return {};
    }
    Case& c = cases.back();
    std::string rest = line.substr(start + keyword.size());
    if (line[start] == ':') {
      if (c.screen.empty()) {
        *error = "attributes before any row";
      } else {
        c.screen.back().hasAttrs = true;
        c.screen.back().attrs = line.substr(start + 1);
      }
    } else if (line[start] == '|' || (isdigit(static_cast<unsigned char>(line[start])) && line[start + 1] == '|')) {
      Row row;
      row.given = true;
      size_t bar = line.find('|', start);
      if (bar != start) row.lineAttr = line[start] - '0';
      std::string text = line.substr(bar + 1);
      if (!text.empty() && text.back() == '|') text.pop_back();
      row.text = Decode(text, error);
      while (!row.text.empty() && row.text.back() == ' ') row.text.pop_back();
      c.screen.push_back(row);
    } else if (keyword == "type") {
      words >> c.type;
    } else if (keyword == "size") {
      words >> c.rows >> c.columns;
    } else if (keyword == "config") {
      c.config.push_back(rest);
    } else if (keyword == "send") {
      c.steps.push_back({false, Unquote(rest, error), 0});
    } else if (keyword == "key") {
      std::string word;
      words >> word;
      uint32_t key = 0;
      ParseNumber32(word.c_str(), &key, 10);
      c.steps.push_back({true, "", static_cast<uint16_t>(key)});
    } else if (keyword == "cursor") {
      words >> c.cursorRow >> c.cursorColumn;
    } else if (keyword == "region") {
      words >> c.regionTop >> c.regionBottom;
    } else if (keyword == "width") {
      words >> c.width;
    } else if (keyword == "hidden" || keyword == "shown") {
      c.visible = keyword == "shown";
    } else if (keyword == "reply") {
      c.reply = Unquote(rest, error);
    } else if (keyword == "bells") {
      words >> c.bells;
    } else {
      *error = "unknown line";
    }
    if (!error->empty()) {
      *error = path + ":" + std::to_string(number) + ": " + *error;
      return {};
    }
  }
  return cases;
}

// The settings a case asks for, in the form the VT100.CNF reader leaves them.
void ApplyConfig(const Case& c, TerminalConfig* config) {
  config->vt52 = c.type == "vt52";
  config->genrad = c.type == "genrad";
  for (const std::string& setting : c.config) {
    std::istringstream words(setting);
    std::string keyword;
    words >> keyword;
    if (keyword == "idstring") {
      std::string error, id = Unquote(setting, &error);
      snprintf(config->idString, sizeof config->idString, "%s", id.c_str());
    } else {
      std::string from, to;
      words >> from >> to;
      CharMapSet(keyword == "char" ? &config->chars : &config->graphics, static_cast<int32_t>(Number(from)),
                 Number(to));
    }
  }
}

struct Host {
  std::string sent;
  int bells = 0;
};

std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b == 0x1b) {
      out += "\\e";
    } else if (b < 0x20 || b > 0x7e) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

void RunCase(const Case& c) {
  TerminalConfig config;
  ApplyConfig(c, &config);
  Terminal terminal{};
  TerminalInitWithConfig(&terminal, &config, c.rows);
  TerminalScreen* s = terminal.screen;
  SetScreenWidth(s, c.columns);
  Host host;
  terminal.owner = &host;
  terminal.sendToHost = [](Terminal* t, uint8_t byte) {
    static_cast<Host*>(t->owner)->sent += static_cast<char>(byte);
    return 1;
  };
  terminal.bell = [](Terminal* t) { static_cast<Host*>(t->owner)->bells++; };
  MirrorFrontEnd mirror;
  mirror.Attach(s);

  for (const Step& step : c.steps) {
    if (step.isKey) {
      terminal.putKey(&terminal, step.key);
    } else {
      for (char byte : step.bytes) terminal.putChar(&terminal, static_cast<uint8_t>(byte));
    }
  }

  for (uint32_t r = 0; r < s->rows; r++) {
    Row expected = r < c.screen.size() ? c.screen[r] : Row{};
    EXPECT_EQ(RowText(s, r), expected.text) << "row " << r;
    EXPECT_EQ(s->lineAttrs[r], expected.lineAttr) << "line attribute of row " << r;
    if (!expected.hasAttrs) continue;
    std::string actual;
    for (uint32_t col = 0; col < s->columns; col++) {
      uint8_t a = s->attrs[r * s->columns + col];
      actual += a ? "0123456789ABCDEF"[a & 15] : '.';
    }
    std::string want = expected.attrs;
    want.resize(s->columns, '.');
    EXPECT_EQ(actual, want) << "attributes of row " << r;
  }
  if (c.cursorRow >= 0) {
    EXPECT_EQ(s->cursorRow, static_cast<uint32_t>(c.cursorRow)) << "cursor row";
    EXPECT_EQ(s->cursorColumn, static_cast<uint32_t>(c.cursorColumn)) << "cursor column";
  }
  if (c.regionTop >= 0) {
    EXPECT_EQ(s->regionTop, c.regionTop) << "region top";
    EXPECT_EQ(s->regionBottom, c.regionBottom) << "region bottom";
  }
  if (c.width >= 0) {
    EXPECT_EQ(s->columns, static_cast<uint32_t>(c.width)) << "width";
  }
  if (c.visible >= 0) {
    EXPECT_EQ(s->cursorVisible, static_cast<uint32_t>(c.visible)) << "cursor visibility";
  }
  EXPECT_EQ(Visible(host.sent), Visible(c.reply)) << "bytes sent to the host";
  if (c.bells >= 0) {
    EXPECT_EQ(host.bells, c.bells) << "bells";
  }
  EXPECT_EQ(mirror.Compare(s), "") << "the window fed by the callbacks differs";
  EXPECT_TRUE(s->shownRow == s->cursorRow && s->shownColumn == s->cursorColumn) << "shown cursor";

  TerminalFree(&terminal);
  TerminalConfigFree(&config);
}

class GoldenScreens : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenScreens, Cases) {
  std::string error;
  std::string path = SourcePath(std::string("console/terminal/tests/golden/") + GetParam() + ".txt");
  std::vector<Case> cases = ReadCases(path, &error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(GetParam()) + ".txt:" + std::to_string(c.line) + ": " + c.name);
    RunCase(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminal, GoldenScreens,
                         ::testing::Values("text", "cursor", "scroll", "erase", "edit", "tabs", "charsets",
                                           "lines", "width", "modes", "replies", "vt52", "genrad", "limits"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
