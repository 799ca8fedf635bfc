// TERMLINK's configuration text through its own settings passes and the
// report filter that masks the password. A password of known value stands
// on one line of the text, its keyword written in one of the ways the
// reader takes as Password, or in a way it cannot read at all; no error
// report may show any piece of that value.
//
// Input: byte 0 picks the keyword's spelling; byte 1 the value's spelling,
// what stands between keyword and value, and whether the platform is
// Windows NT (User and Password need it); byte 2 the line the password
// stands on. The rest is the file's other lines; the first of them goes on
// the password line after the value, so that errors happen there too.
// A configuration error or a fatal message is a clean way out; a report
// with a piece of the password in it is a finding, as are a crash and a
// sanitizer report. Texts that hold a piece of the password elsewhere, or
// INCLUDE (it would open files of the machine), are passed over.
//
// On Windows NT the password's line, with the keyword written plainly, is
// also read alone, and with Title in place of Password: what the reader
// takes for one keyword it must take for the other with the same value,
// and what it refuses for one it must refuse for the other with the same
// message. A Password line read otherwise than a Title line is a finding.
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "termlink/pipeconsoleline.h"
#include "termlink/tlsettings.h"
#include "termlink/tlstate.h"
#include "testsupport/fuzz/fuzzhooks.h"

namespace {

constexpr char SECRET[] = "Zq7Xj9Kw";
// A piece this long of the value in a report gives the value away.
constexpr size_t PIECE = 3;
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

const char* const KEYWORDS[] = {
    "Password",
    "PASSWORD",
    " \tpassword",
    "\rPassword",  // a file with LF CR line ends
    "\"Password\"",
    "'Password'",
    "\"Pass\\167ord\"",
    "Pass\"word\"",
    "Pass'word'",
    "%TERMLINK_FUZZ_UNSET%Password",
    "Password/x",
    BYTE_ORDER_MARK,  // followed by Password, first in the file
    // Keywords the reader cannot read.
    "\"Password",
    "'Password",
    "\"Pass\\word\"",
};
constexpr size_t BOM_SPELLING = 11;

const char* const VALUES[] = {
    "Zq7Xj9Kw", "\"Zq7Xj9Kw\"", "'Zq7Xj9Kw'", "\"Zq\\067Xj9Kw\"", "Zq7 Xj9Kw", "Zq7\"Xj9\"Kw",
};
const char* const BETWEEN[] = {" = ", "=", " =", "\t=\t", " "};

std::string gPath;
// The message of the last report: its last line.
std::string gLastMessage;
// Set while a line that is no password's may show the value in a report.
bool gValueMayShow;

bool HoldsPieceOfSecret(const std::string& text) {
  const std::string secret(SECRET);
  for (size_t i = 0; i + PIECE <= secret.size(); i++) {
    if (text.find(secret.substr(i, PIECE)) != std::string::npos) return true;
  }
  return false;
}

bool MentionsInclude(const std::string& text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return upper.find("INCLUDE") != std::string::npos;
}

// A CON line of pass 2, read as the program reads it, without a console.
void ReadConLine() {
  PipeConsoleOptions options = DefaultPipeConsoleOptions();
  try {
    ParsePipeConsoleLine(&options);
  } catch (...) {
    FreePipeConsoleOptions(&options);
    throw;
  }
  FreePipeConsoleOptions(&options);
}

std::string LastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

void WriteFile(const std::string& text) {
  if (gPath.empty()) {
    gPath = "/tmp/termlink_settings_fuzz_" + std::to_string(getpid()) + ".cnf";
    atexit([] { remove(gPath.c_str()); });
  }
  FILE* file = fopen(gPath.c_str(), "wb");
  if (!file) abort();
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

void Prepare(bool windowsNt) {
  ResetSettings();
  ResetTermlinkState();
  gTermlink.windowsNt = windowsNt ? 1 : 0;
  gSettings.configPath = DuplicateString(gPath.c_str());
}

// How pass 1 takes a file of the one line: "" when it takes it (the value
// in *value), else the message that ends the report.
std::string ReadAlone(const std::string& line, const char* const* variable, std::string* value) {
  WriteFile(line + "\n");
  Prepare(true);
  gLastMessage.clear();
  try {
    TermlinkSettingsPass(CONFIG_PASS_1, ReadConLine);
  } catch (const FuzzHookExit&) {
    return gLastMessage.empty() ? "(no message)" : gLastMessage;
  }
  *value = *variable ? *variable : "";
  return "";
}

void CheckReadAsTitle(const std::string& afterKeyword) {
  std::string title, password;
  gValueMayShow = true;
  const std::string titleRead = ReadAlone("Title" + afterKeyword, &gSettings.title, &title);
  gValueMayShow = false;
  const std::string passwordRead = ReadAlone("Password" + afterKeyword, &gTermlink.password, &password);
  if (titleRead != passwordRead || title != password) {
    fprintf(stderr, "Title and Password read the line \"%s\" otherwise: [%s] [%s]\n", afterKeyword.c_str(),
            titleRead.c_str(), passwordRead.c_str());
    abort();
  }
}

}  // namespace

// The program hooks of this target (the fuzz targets' shared ones are not
// linked where a target defines them all): a configuration error is
// reported as TERMLINK reports it, at the running reader through the
// filter, and every report is checked before the way out.
void FatalExit(const char* format, ...) {
  char text[2 * CONFIG_REPORT_SIZE] = "";
  va_list args;
  va_start(args, format);
  if (format) vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!gValueMayShow && HoldsPieceOfSecret(text)) {
    fprintf(stderr, "a report shows the password:\n%s\n", text);
    abort();
  }
  gLastMessage = LastLine(text);
  throw FuzzHookExit{};
}

void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConfigErrorAtRunningReader(format, args);
}

void OutOfMemory() { throw FuzzHookExit{}; }

void PasteThread(void*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  if (HoldsPieceOfSecret(rest) || MentionsInclude(rest)) return 0;
  const size_t keyword = data[0] % (sizeof KEYWORDS / sizeof KEYWORDS[0]);
  const size_t value = data[1] % (sizeof VALUES / sizeof VALUES[0]);
  const size_t between = data[1] / 8 % (sizeof BETWEEN / sizeof BETWEEN[0]);
  const bool windowsNt = (data[1] & 0x80) == 0;

  std::vector<std::string> lines = Lines(rest);
  const std::string afterKeyword = std::string(BETWEEN[between]) + VALUES[value] + lines[0];
  ConfigSetReportLineFilter(MaskPasswordLine);
  // A line too long for the longer keyword alone is refused for it alone.
  if (windowsNt && strlen("Password") + afterKeyword.size() <= CONFIG_MAX_LINE) CheckReadAsTitle(afterKeyword);
  std::string planted = KEYWORDS[keyword];
  if (keyword == BOM_SPELLING) planted += "Password";
  planted += afterKeyword;
  lines.erase(lines.begin());
  // A byte-order mark stands only at the start of a file.
  size_t at = keyword == BOM_SPELLING ? 0 : data[2] % (lines.size() + 1);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), planted);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";

  WriteFile(text);
  Prepare(windowsNt);
  FUZZ_GUARD(TermlinkSettingsPass(CONFIG_PASS_1, ReadConLine); TermlinkSettingsPass(CONFIG_PASS_2, ReadConLine));
  return 0;
}
