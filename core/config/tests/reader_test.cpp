/*
 * Writes small configuration files to a temporary directory, reads them through ConfigReader and
 * checks tokens, numbers, includes and error reports. The path is ConfigOpen, then ConfigReadLine
 * for a line and ConfigNextToken until it returns false. Errors end in a hook that ExpectHook
 * catches, and most reports are compared character by character: the file chain, the line, a
 * marker line and the reason. The running reader, the marker characters and the report filter are
 * set globally, so whoever changes them here puts them back.
 */
#include "core/config/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testing.h"

namespace {

// A reader set up as the main configuration's (without the program's file
// search, so that fixtures are found by their paths).
class Reader {
 public:
  // A failed open is only recorded, so a test can look at the reader afterwards. The newest Reader
  // becomes the running one.
  explicit Reader(const std::string& path) {
    ConfigReaderAlloc(&r_);
    r_->commentChar = ';';
    r_->skipBlankLines = 1;
    r_->substituteEnvironment = 1;
    r_->includeKeyword = "INCLUDE";
    // Lets a slash begin a new token, so "/A:1/B:2" splits in two.
    r_->isTokenBreak = IsOptionBreak;
    opened_ = ConfigOpen(r_, path.c_str());
    ConfigSetRunningReader(r_);
  }
  ~Reader() {
    // Cleared before the reader is freed, so that a later error cannot be reported at a reader
    // that is gone. This happens even if another Reader had become the running one since.
    ConfigSetRunningReader(nullptr);
    ConfigReaderFree(&r_);
  }
  ConfigReader* operator->() { return r_; }
  ConfigReader* get() { return r_; }
  bool opened() const { return opened_; }

  // Every token of every line, lines separated by "|".
  std::string AllTokens() {
    // A line without tokens still adds its separator, which makes blank lines visible in the
    // result.
    std::string out;
    while (ConfigReadLine(r_)) {
      while (ConfigNextToken(r_)) out += std::string("[") + r_->token + "]";
      out += "|";
    }
    return out;
  }

 private:
  ConfigReader* r_ = nullptr;
  bool opened_ = false;
};

// 'path' keeps blanks and backslashes of a fixture path as they are.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(ConfigReader, IncludeChainReportNamesEveryFile) {
  // Declared before the Reader and so destroyed after it: the directory outlasts the reader that
  // has files in it open.
  TempDir dir;
  std::string leaf = dir.Write("leaf.cnf", "; leaf\nA = 1\n\n\tB =\t2 BAD 3 ; note\n");
  std::string mid = dir.Write("mid.cnf", "M = 1\nINCLUDE " + Quoted(leaf) + " ignored\nM = 2\n");
  std::string top = dir.Write("top.cnf", "T = 1\n\nINCLUDE " + Quoted(mid) + "\nT = 2\n");
  Reader reader(top);
  ASSERT_TRUE(reader.opened());
  std::vector<std::string> seen;
  // Reads as a real caller does and raises the error in the middle of a line, two includes deep.
  HookCall call = ExpectHook([&] {
    while (ConfigReadLine(reader.get())) {
      while (ConfigNextToken(reader.get())) {
        if (std::string(reader->token) == "BAD") ConfigReportError(reader.get(), "Unknown value %s", "BAD");
        seen.push_back(reader->token);
      }
    }
  });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  // The chain runs from the innermost file outwards, each with the line its INCLUDE is on. The
  // marker line repeats the tabs of the text, so the carets stay below BAD.
  EXPECT_EQ(call.message, "Error in line 4 of " + leaf + "\n    from line 2 of " + mid + "\n    from line 3 of " +
                              top + "\n\tB =\t2 BAD 3 ; note\n\t- -\t- ^^^\nUnknown value BAD\n");
  // INCLUDE, the file name and the text after it do not come out as tokens.
  EXPECT_EQ(seen, (std::vector<std::string>{"T", "=", "1", "M", "=", "1", "A", "=", "1", "B", "=", "2"}));
}

TEST(ConfigReader, ReadingGoesOnAfterTheIncludeLine) {
  TempDir dir;
  // The end of an empty included file must not be taken for the end of the file that includes it.
  std::string empty = dir.Write("empty.cnf", "");
  // The last line has no line feed and must still be read.
  std::string inner = dir.Write("inner.cnf", "I1\nINCLUDE " + Quoted(empty) + "\nI2");
  std::string top = dir.Write("top.cnf", "T1\nINCLUDE " + Quoted(inner) + " rest of line\nT2 ; Title = include x\n"
                                         "Title = include x\ninclude ; no name\n");
  Reader reader(top);
  // INCLUDE opens a file only as the first token of a line.
  EXPECT_EQ(reader.AllTokens(), "[T1]|[I1]|[I2]|[T2]|[Title][=][include][x]||");
  // The count is that of the top file alone; lines of included files do not add to it.
  EXPECT_EQ(reader->lineNumber, 5u);
  EXPECT_EQ(reader->included, nullptr);
}

struct TokenCase {
  const char* line;
  const char* tokens;  // each token in brackets, or the error message
};

TEST(ConfigReader, QuotingAndEscapes) {
  // Quoted and plain parts that touch form one token. Escapes work between quotation marks but not
  // between apostrophes, and a semicolon inside either is no comment. \101 is octal for 65, the
  // letter A, so "\1012" is A followed by a plain 2. A pair of empty quotes is a token of its own,
  // although it has no characters.
  const TokenCase cases[] = {
      {"abc\"d e\"f", "[abcd ef]"},
      {"\"A\\tB\" \"\\101\" \"\\n\\R\\\\\\\"\"", "[A\tB][A][\n\r\\\"]"},
      {"\"\\1012\"", "[A2]"},  // at most three octal digits
      {"'a;b \\t' \"c;d\" e;f g", "[a;b \\t][c;d][e]"},
      {"/A:1/B:2 x/y", "[/A:1][/B:2][x][/y]"},
      {"\"\\q\"", "Illegal \\ usage"},
      {"\"abc\\", "Illegal \\ usage"},
      {"'abc", "Unmatched apostrophes"},
      {"x \"abc", "Unmatched quotation marks"},
      {"''\"\" =", "[][=]"},
  };
  for (const TokenCase& c : cases) {
    TempDir dir;
    Reader reader(dir.Write("q.cnf", std::string(c.line) + "\n"));
    std::string got;
    // Not ExpectHook, because only some of the rows raise an error.
    try {
      ConfigReadLine(reader.get());
      while (ConfigNextToken(reader.get())) got += std::string("[") + reader->token + "]";
    } catch (const HookCall& call) {
      // Keeps only the last line of the report. The message ends in a line feed, so the search
      // starts before it and finds the one that ends the marker line. Tokens gathered before the
      // error are overwritten.
      got = call.message.substr(call.message.rfind('\n', call.message.size() - 2) + 1);
      got.pop_back();
    }
    EXPECT_EQ(got, c.tokens) << c.line;
  }
}

TEST(ConfigReader, EnvironmentSubstitution) {
  FakeHost host;
  host.env["DISK"] = "D:\\IMAGES";
  host.env["UPPER"] = "up";
  // With "x " before it and " %DISK%" after it the line would have 2+250+7 = 259 characters, more
  // than the 254 allowed.
  host.env["LONG"] = std::string(250, 'v');
  const TokenCase cases[] = {
      {"%DISK%\\RL0.DSK", "[D:\\IMAGES\\RL0.DSK]"},
      {"100%% %%DISK%%", "[100%][%DISK%]"},
      {"a%UNSET%b", "[ab]"},
      {"%upper%", "[up]"},  // the upper-cased name when the name is not set
      {"%DISK%%DISK%", "[D:\\IMAGESD:\\IMAGES]"},
      {"50% off", "[50%][off]"},  // a lone '%' stays
      {"x %LONG% %DISK%", "[x][%LONG%][%DISK%]"},  // would not fit: the rest stays
      {"'%DISK%'", "[D:\\IMAGES]"},  // substitution comes before quoting
  };
  for (const TokenCase& c : cases) {
    TempDir dir;
    std::string path = dir.Write("e.cnf", std::string(c.line) + "\n");
    // While the fake host is in place, the fixture has to be listed among its files.
    host.files = {path};
    Reader reader(path);
    ConfigReadLine(reader.get());
    std::string got;
    while (ConfigNextToken(reader.get())) got += std::string("[") + reader->token + "]";
    EXPECT_EQ(got, c.tokens) << c.line;
  }
  // A value with % characters is not scanned again.
  host.env["PCT"] = "%DISK%";
  TempDir dir;
  std::string path = dir.Write("p.cnf", "%PCT%\n");
  host.files = {path};
  Reader reader(path);
  ConfigReadLine(reader.get());
  ConfigNextToken(reader.get());
  // A second scan would have turned this into D:\IMAGES. Without that rule a variable that names
  // itself could be expanded again and again.
  EXPECT_STREQ(reader->token, "%DISK%");
}

TEST(ConfigReader, MissingIncludeFileIsReportedAtTheIncludeLine) {
  TempDir dir;
  // Gives a path in the directory without creating the file.
  std::string missing = dir.File("nothere.cnf");
  std::string top = dir.Write("top.cnf", "A\nINCLUDE " + Quoted(missing) + "\n");
  Reader reader(top);
  HookCall call = ExpectHook([&] { reader.AllTokens(); });
  std::string line = "INCLUDE " + Quoted(missing);
  // The top file is still the current one, so there is no "from line" entry. The carets cover the
  // name with its apostrophes, the whole token as written.
  EXPECT_EQ(call.message, "Error in line 2 of " + top + "\n" + line + "\n------- " +
                              std::string(Quoted(missing).size(), '^') + "\nCan't open include file " + missing + "\n");
}

TEST(ConfigReader, IncludeCycleIsReportedWithTheChain) {
  TempDir dir;
  // Both paths are needed before either file is written, because each file names the other.
  std::string a = dir.File("a.cnf"), b = dir.File("b.cnf");
  dir.Write("a.cnf", "A\nINCLUDE " + Quoted(b) + "\n");
  dir.Write("b.cnf", "B\n\nINCLUDE " + Quoted(a) + "\n");
  Reader reader(a);
  HookCall call = ExpectHook([&] { reader.AllTokens(); });
  std::string line = "INCLUDE " + Quoted(a);
  // b opens normally; the cycle is noticed when b asks for a, which is still open further up the
  // chain.
  EXPECT_EQ(call.message, "Error in line 3 of " + b + "\n    from line 2 of " + a + "\n" + line + "\n------- " +
                              std::string(Quoted(a).size(), '^') + "\nInclude file " + a +
                              " is already being read (include cycle)\n");

  // A file that includes itself.
  std::string self = dir.File("self.cnf");
  dir.Write("self.cnf", "INCLUDE " + Quoted(self) + "\n");
  Reader selfReader(self);
  call = ExpectHook([&] { selfReader.AllTokens(); });
  // The line follows the header at once, since a file that includes itself has no chain above it.
  EXPECT_NE(call.message.find("Error in line 1 of " + self + "\nINCLUDE"), std::string::npos) << call.message;
  EXPECT_NE(call.message.find("include cycle"), std::string::npos);
}

// Files that include each other without end stop at the depth limit with a
// message of their own; the report, however long its chain of long file
// names, keeps the line, the marker and the message.
TEST(ConfigReader, IncludeNestingIsCappedAndTheReportKeepsItsReason) {
  TempDir dir;
  // Long names make the chain outgrow the report, which is the second thing tested here.
  auto name = [](uint32_t i) { return std::string(150, 'n') + std::to_string(i) + ".cnf"; };
  // Writes one file more than the limit allows, so the error cannot come from a missing file.
  for (uint32_t i = 0; i <= CONFIG_MAX_INCLUDE_DEPTH + 1; i++) {
    dir.Write(name(i), "X\nINCLUDE " + Quoted(dir.File(name(i + 1))) + "\n");
  }
  Reader reader(dir.File(name(0)));
  HookCall call = ExpectHook([&] { reader.AllTokens(); });
  // The first file has number 0, so the file numbered with the limit is the last one that opens;
  // its INCLUDE is the one refused.
  const std::string deepest = dir.File(name(CONFIG_MAX_INCLUDE_DEPTH));
  // Searching backwards from position 0 can match only there, so this tests how the message
  // begins.
  EXPECT_EQ(call.message.rfind("Error in line 2 of " + deepest + "\n    from line 2 of ", 0), 0u)
      << call.message.substr(0, 400);
  const std::string line = "INCLUDE " + Quoted(dir.File(name(CONFIG_MAX_INCLUDE_DEPTH + 1)));
  // The dots take the place of the chain entries that did not fit. The 8 characters taken off are
  // INCLUDE and the blank after it.
  const std::string tail = "\n    ...\n" + line + "\n------- " + std::string(line.size() - 8, '^') +
                           "\nInclude files nest more than 32 deep\n";
  // Stops the test before the subtraction below could wrap around on a shorter message.
  ASSERT_GE(call.message.size(), tail.size());
  EXPECT_EQ(call.message.substr(call.message.size() - tail.size()), tail);
  EXPECT_LT(call.message.size(), CONFIG_REPORT_SIZE);

  // Within the limit the chain is read to its end.
  dir.Write(name(CONFIG_MAX_INCLUDE_DEPTH), "X\n");
  Reader within(dir.File(name(0)));
  std::string tokens = within.AllTokens();
  size_t files = 0;
  for (size_t at = tokens.find("[X]"); at != std::string::npos; at = tokens.find("[X]", at + 1)) files++;
  // The limit counts includes, so the first file comes on top: 32 nested files and the top one
  // make 33.
  EXPECT_EQ(files, CONFIG_MAX_INCLUDE_DEPTH + 1) << tokens;
}

TEST(ConfigReader, LongLineIsAnErrorOnThatLine) {
  TempDir dir;
  std::string longest(CONFIG_MAX_LINE, 'x');
  std::string path = dir.Write("l.cnf", "A\n" + longest + "\n" + longest + "y\nB\n");
  Reader reader(path);
  ASSERT_TRUE(ConfigReadLine(reader.get()));
  ASSERT_TRUE(ConfigReadLine(reader.get()));
  ASSERT_TRUE(ConfigNextToken(reader.get()));
  EXPECT_EQ(std::string(reader->token), longest);
  HookCall call = ExpectHook([&] { ConfigReadLine(reader.get()); });
  // The caret stands below the first character that did not fit, after 254 dashes.
  EXPECT_EQ(call.message, "Error in line 3 of " + path + "\n" + longest + "\n" + std::string(CONFIG_MAX_LINE, '-') +
                              "^\nLine is longer than 254 characters\n");

  // The longest line is accepted also without a final line feed.
  std::string last = dir.Write("m.cnf", longest);
  Reader lastReader(last);
  EXPECT_EQ(lastReader.AllTokens(), "[" + longest + "]|");

  // The report shows the line as the reader takes lines, its variables in
  // place (a program's report filter judges it by that).
  FakeHost host;
  host.env["KEY"] = "Title";
  std::string variable = dir.Write("v.cnf", "%KEY%" + longest + "\n");
  host.files = {variable};
  Reader variableReader(variable);
  HookCall report = ExpectHook([&] { ConfigReadLine(variableReader.get()); });
  // The variable's five letters use up part of the 254, which leaves room for 249 of the x's. Both
  // searches must give the same position, which means that the substituted line comes directly
  // after the header.
  EXPECT_EQ(report.message.find("\nTitle" + std::string(CONFIG_MAX_LINE - 5, 'x') + "\n"), report.message.find('\n'))
      << report.message;
}

TEST(ConfigReader, MarkerLinesAndErrorPosition) {
  TempDir dir;
  // Characters other than the usual pair show that the marker line uses the ones that were set.
  ConfigSetMarkerCharacters(127, '^');
  // Ends in a carriage return and line feed; the report is expected to show the line without the
  // carriage return.
  std::string path = dir.Write("m.cnf", "\tRL /Unit:1 /Bad:x  = file ; c\r\n");
  Reader reader(path);
  ConfigReadLine(reader.get());
  ConfigNextToken(reader.get());
  ConfigNextToken(reader.get());
  // Keeps where /Unit:1 begins; the next two calls move on to the equals sign.
  const char* unit = reader->tokenStart;
  ConfigNextToken(reader.get());
  ConfigNextToken(reader.get());
  std::string header = "Error in line 1 of " + path + "\n\tRL /Unit:1 /Bad:x  = file ; c\n";
  // The current token.
  HookCall call = ExpectHook([&] { ConfigReportError(reader.get(), "Expected %s", "x"); });
  // Blanks between tokens stay blank in the marker line, the double one too, so the marks line up
  // with the text.
  EXPECT_EQ(call.message, header + "\t\x7f\x7f \x7f\x7f\x7f\x7f\x7f\x7f\x7f \x7f\x7f\x7f\x7f\x7f\x7f  ^\nExpected x\n");
  // An earlier token kept by position; no message.
  reader->errorPosition = unit;
  // The kept position takes precedence over the current token, and marking stops there. A null
  // format leaves out the reason line.
  call = ExpectHook([&] { ConfigReportError(reader.get(), nullptr); });
  EXPECT_EQ(call.message, header + "\t\x7f\x7f ^^^^^^^\n");
  // The reader is still on the same line, so the position would otherwise go on deciding where the
  // mark is put.
  reader->errorPosition = nullptr;
  ConfigSetMarkerCharacters('-', '^');
  // No token taken on the line: the whole line is underlined.
  while (ConfigNextToken(reader.get())) {
  }
  call = ExpectHook([&] { ConfigReportError(reader.get(), "End"); });
  // The underline covers the comment too, and the caret stands just past the last character.
  EXPECT_EQ(call.message, header + "\t-- ------- ------  - ---- - -^\nEnd\n");
}

TEST(ConfigReader, ExpectNumberAndEquals) {
  struct Case {
    const char* line;
    int radix;
    const char* message;  // null: accepted
    uint32_t value;
  };
  // The radix is only the default: a final period makes 17. decimal even for radix 8, and 0x makes
  // a number hex even for radix 10. A number too big for 32 bits gets a message different from the
  // one for a wrong digit.
  const Case cases[] = {
      {"17", 8, nullptr, 15},
      {"17.", 8, nullptr, 17},
      {"0x1F", 10, nullptr, 31},
      {"19", 8, "Expected an octal number", 0},
      {"1a", 10, "Expected a decimal number", 0},
      {"xyz", 16, "Expected a hexadecimal number", 0},
      {"129", 2, "Expected a base 2 number", 0},
      {"", 10, "Expected a decimal number", 0},
      {"4294967295", 10, nullptr, 0xFFFFFFFF},
      {"4294967296", 10, "Must be less than 4294967296", 0},
      {"40000000000", 8, "Must be less than 4294967296", 0},
      {"0x100000000", 10, "Must be less than 4294967296", 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The K stands for a keyword, so the number is read as the next token, the way a caller meets
    // it.
    Reader reader(dir.Write("n.cnf", std::string("K ") + c.line + "\n"));
    ConfigReadLine(reader.get());
    ConfigNextToken(reader.get());
    if (c.message) {
      HookCall call = ExpectHook([&] { ConfigExpectNumber(reader.get(), c.radix); });
      // Compares only the end of the report; the extra 1 is its final line feed.
      EXPECT_EQ(call.message.substr(call.message.size() - strlen(c.message) - 1), std::string(c.message) + "\n");
    } else {
      EXPECT_EQ(ConfigExpectNumber(reader.get(), c.radix), c.value) << c.line;
      EXPECT_EQ(reader->numberValue, c.value);
    }
  }
  TempDir dir;
  Reader reader(dir.Write("q.cnf", "A = 1\nB == 2\n"));
  ConfigReadLine(reader.get());
  ConfigNextToken(reader.get());
  ConfigExpectEquals(reader.get());
  ConfigReadLine(reader.get());
  ConfigNextToken(reader.get());
  HookCall call = ExpectHook([&] { ConfigExpectEquals(reader.get()); });
  // The two carets show that "==" is read as a single token, which is not the equals sign
  // expected.
  EXPECT_NE(call.message.find("B == 2\n- ^^\nExpected =\n"), std::string::npos) << call.message;
}

// A report shows the line as the program's filter leaves a copy of it; the
// reader's own line stays as it was, so that a caller whose hook returns
// reads on in it, up to the remark.
TEST(ConfigReader, AReportFiltersACopyOfTheLine) {
  TempDir dir;
  Reader reader(dir.Write("f.cnf", "Key = secret ; remark\n"));
  ConfigReadLine(reader.get());
  ConfigNextToken(reader.get());
  ConfigNextToken(reader.get());
  // Overwrites characters in place and leaves the length alone, so the marker line still fits
  // below the filtered text.
  ConfigSetReportLineFilter([](ConfigReader*, char* line) {
    for (; *line; line++) {
      if (*line != ' ' && *line != '\n') *line = '*';
    }
  });
  HookCall call = ExpectHook([&] { ConfigReportError(reader.get(), "Look"); });
  // The filter is not tied to a reader; left set, it would change the reports of later tests.
  ConfigSetReportLineFilter(nullptr);
  EXPECT_NE(call.message.find("\n*** * ****** * ******\n--- ^\nLook\n"), std::string::npos) << call.message;
  EXPECT_STREQ(reader->line, "Key = secret ; remark\n");
  // Reading picks up after the equals sign, where it was before the report.
  ASSERT_TRUE(ConfigNextToken(reader.get()));
  EXPECT_STREQ(reader->token, "secret");
  EXPECT_FALSE(ConfigNextToken(reader.get()));
}

// A number above the caller's bound, or with digits past 32 bits, gets the
// caller's range message, with the number marked in its line.
TEST(ConfigReader, ExpectNumberUpToABound) {
  struct Case {
    const char* number;
    int radix;
    bool accepted;
    uint32_t value;
  } cases[] = {
      {"377", 8, true, 255},          {"400", 8, false, 0},
      {"255.", 8, true, 255},         {"40000000377", 8, false, 0},
      {"0x1000000FF", 10, false, 0},  {"99999999999999999999.", 8, false, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Reader reader(dir.Write("n.cnf", std::string("CHAR ") + c.number + " = 1\n"));
    ConfigReadLine(reader.get());
    ConfigNextToken(reader.get());
    if (c.accepted) {
      EXPECT_EQ(ConfigExpectNumberUpTo(reader.get(), c.radix, 255, "Must be less than 256"), c.value) << c.number;
      continue;
    }
    HookCall call = ExpectHook([&] { ConfigExpectNumberUpTo(reader.get(), c.radix, 255, "Must be less than 256"); });
    // Four dashes below CHAR, then one caret for each character of the number as written,
    // including a final period or 0x.
    const std::string marked = "CHAR " + std::string(c.number) + " = 1\n---- " + std::string(strlen(c.number), '^') +
                               "\nMust be less than 256\n";
    EXPECT_NE(call.message.find("Error in line 1 of"), std::string::npos) << call.message;
    EXPECT_EQ(call.message.substr(call.message.size() - marked.size()), marked) << c.number;
  }
}

TEST(ConfigReader, BlankLinesCommentsAndTokensAcrossLines) {
  TempDir dir;
  std::string path = dir.Write("b.cnf", "\n   \n ; only a comment\nA ; x\n\t\nB C\n");
  Reader reader(path);
  EXPECT_EQ(reader.AllTokens(), "[A]|[B][C]|");
  EXPECT_EQ(reader->lineNumber, 6u);

  Reader across(path);
  across->tokensAcrossLines = 1;
  // The first line has to be read explicitly; from then on ConfigNextToken fetches further lines
  // itself and returns false only at the end of the file.
  ASSERT_TRUE(ConfigReadLine(across.get()));
  std::string got;
  while (ConfigNextToken(across.get())) got += std::string("[") + across->token + "]";
  EXPECT_EQ(got, "[A][B][C]");
  // The token loop has already used up the file.
  EXPECT_FALSE(ConfigReadLine(across.get()));

  Reader keep(path);
  keep->skipBlankLines = 0;
  // A line with nothing but a comment counts as blank, so three empty lines come before A, and the
  // tab line comes out as one before B.
  EXPECT_EQ(keep.AllTokens(), "|||[A]||[B][C]|");
}

// Editors that save UTF-8 put a byte-order mark first in the file; the
// first keyword is read as if it were not there, in an included file too,
// and the report's line and marker leave it out. Bytes that only begin like
// a mark, and a mark later in the file, are text like any other.
TEST(ConfigReader, AByteOrderMarkAtTheStartOfAFileIsNoPartOfItsFirstLine) {
  const std::string mark = "\xEF\xBB\xBF";
  TempDir dir;
  std::string inner = dir.Write("inner.cnf", mark + "Inner = 1\n");
  // The third mark begins a line but not the file, so it stays part of its token.
  Reader reader(dir.Write("top.cnf", mark + "Title = x\nINCLUDE " + Quoted(inner) + "\n" + mark + "Later\n"));
  EXPECT_EQ(reader.AllTokens(), "[Title][=][x]|[Inner][=][1]|[" + mark + "Later]|");

  // Only two of the mark's three bytes, then a single one on the next line.
  Reader partial(dir.Write("partial.cnf", "\xEF\xBBTitle\n\xEF\n"));
  EXPECT_EQ(partial.AllTokens(), "[\xEF\xBBTitle]|[\xEF]|");

  Reader marked(dir.Write("marked.cnf", mark + "Title = x y\n"));
  ASSERT_TRUE(ConfigReadLine(marked.get()));
  // Title, =, x and y, which leaves y as the current token.
  for (int i = 0; i < 4; i++) ConfigNextToken(marked.get());
  HookCall call = ExpectHook([&] { ConfigReportError(marked.get(), "Expected end of line"); });
  // Five dashes for the five letters of Title: the mark's bytes are not counted.
  EXPECT_NE(call.message.find("\nTitle = x y\n----- - - ^\nExpected end of line\n"), std::string::npos)
      << call.message;
}

TEST(ConfigReader, RestOfLineKeepsTheTextBetweenTokens) {
  TempDir dir;
  Reader reader(dir.Write("r.cnf", "Title = My  \"big ; \"PDP-11\t/70 ; comment\nX = a\n"));
  ConfigReadLine(reader.get());
  ConfigNextToken(reader.get());
  ConfigNextToken(reader.get());
  // My becomes the current token, and the joined text starts with it.
  ConfigNextToken(reader.get());
  char value[256];
  ConfigJoinRestOfLine(reader.get(), value, sizeof value);
  // The two blanks and the tab between tokens are kept as typed. The quotation marks go, the
  // semicolon between them stays, and the comment is dropped with the blank before it.
  EXPECT_STREQ(value, "My  big ; PDP-11\t/70");
  // Joining uses up the line.
  EXPECT_FALSE(ConfigNextToken(reader.get()));
  char small[4];
  ConfigReadLine(reader.get());
  ConfigNextToken(reader.get());
  ConfigJoinRestOfLine(reader.get(), small, sizeof small);
  // The text is cut to the buffer: "X = a" leaves three characters and the terminating null.
  EXPECT_STREQ(small, "X =");
}

TEST(ConfigReader, OpenFailureKeepsTheName) {
  TempDir dir;
  Reader reader(dir.File("absent.cnf"));
  EXPECT_FALSE(reader.opened());
  // The caller needs the name for its own message about the file.
  EXPECT_EQ(std::string(reader->fileName), dir.File("absent.cnf"));
  // Reading from a reader without an open file gives no line and raises no error.
  EXPECT_FALSE(ConfigReadLine(reader.get()));
}

// ConfigErrorAtRunningReader takes a va_list, so a function with variable arguments is needed to
// call it. Control does not come back from it.
[[noreturn]] void ReportAtRunningReader(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConfigErrorAtRunningReader(format, args);
}

// A caller's opener comes first; the path it reports names the file.
TEST(ConfigReader, CallerOpenerAndRunningReaderErrors) {
  TempDir dir;
  std::string real = dir.Write("real.cnf", "K V\n");
  ConfigReader* r;
  ConfigReaderAlloc(&r);
  r->userData = &real;
  // Ignores the requested name and opens the file that userData points to. What it writes to
  // pathOut becomes the reader's file name.
  r->openFile = [](ConfigReader* reader, const char*, const char* mode, char* pathOut) -> FILE* {
    const std::string& path = *static_cast<std::string*>(reader->userData);
    snprintf(pathOut, 260, "%s", "VIRTUAL.CNF");
    return fopen(path.c_str(), mode);
  };
  ASSERT_TRUE(ConfigOpen(r, "whatever"));
  EXPECT_STREQ(r->fileName, "VIRTUAL.CNF");
  ConfigReadLine(r);
  ConfigNextToken(r);
  ConfigSetRunningReader(r);
  // No reader is passed; the report finds its file and line through the running one.
  HookCall call = ExpectHook([] { ReportAtRunningReader("Bad %s", "value"); });
  EXPECT_EQ(call.message, "Error in line 1 of VIRTUAL.CNF\nK V\n^\nBad value\n");
  ConfigSetRunningReader(nullptr);
  call = ExpectHook([] { ReportAtRunningReader("No reader %d", 1); });
  // Without a running reader there is no place to report, so the message is the bare text, without
  // header or final line feed.
  EXPECT_EQ(call.message, "No reader 1");
  ConfigSetRunningReader(nullptr);
  ConfigReaderFree(&r);
  // Freeing also sets the caller's pointer to null, which is why it takes the address.
  EXPECT_EQ(r, nullptr);
}

}  // namespace
