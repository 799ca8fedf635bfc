// What Textwell decides without a window: its command line and its list of
// recent files.
#pragma once
#include <string>
#include <vector>

// The command line: a file name (quoted when it holds blanks) and "/L:"
// with a decimal line number, in either order; line is 0 when none is given.
struct TextwellCommand {
  std::string file;
  unsigned line;
};
TextwellCommand ParseTextwellCommand(const char* commandLine);

// The recent files, most recent first, at most five, each once (compared
// without regard to case). Kept in the settings as one text, '|' between
// the names (a character no file name holds).
constexpr size_t HISTORY_SIZE = 5;
void AddToHistory(std::vector<std::string>* history, const std::string& file);
std::vector<std::string> ParseHistory(const std::string& text);
std::string FormatHistory(const std::vector<std::string>& history);
