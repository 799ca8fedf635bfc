/*
 * Plain string handling for the command line and the recent-files list, with no state kept between
 * calls. ParseTextwellCommand cuts its input into tokens and sorts each into line number or file
 * name. AddToHistory edits the caller's list in place, while FormatHistory and ParseHistory turn
 * such a list into text and back. Names are compared through SameName, so adding and parsing agree
 * on what a duplicate is.
 */
#include "textwell/textwellcore.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/util/strings.h"

namespace {

bool SameName(const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str()) == 0; }

}  // namespace

TextwellCommand ParseTextwellCommand(const char* commandLine) {
  TextwellCommand command{"", 0};
  const char* p = commandLine ? commandLine : "";
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    std::string token;
    if (*p == '"') {
      const char* end = FindCharOrEnd(p + 1, '"');
      token.assign(p + 1, end);
      // Without a closing quote the token runs to the end of the text, and p must stay on the
      // terminator for the loop to stop.
      p = *end ? end + 1 : end;
    } else {
      const char* end = p;
      while (*end && *end != ' ' && *end != '\t') end++;
      token.assign(p, end);
      p = end;
    }
    if (token.size() > 3 && token[0] == '/' && toupper(static_cast<unsigned char>(token[1])) == 'L' && token[2] == ':' &&
        isdigit(static_cast<unsigned char>(token[3]))) {
      command.line = static_cast<unsigned>(strtoul(token.c_str() + 3, nullptr, 10));
    } else if (command.file.empty()) {
      command.file = token;
    } else {
      // An unquoted name with blanks: the tokens belong together.
      command.file += " " + token;
    }
  }
  return command;
}

void AddToHistory(std::vector<std::string>* history, const std::string& file) {
  if (file.empty()) return;
  // Removing the old entry before inserting moves a known file to the front, under its newest
  // spelling, and leaves the list no longer than it needs to be.
  history->erase(std::remove_if(history->begin(), history->end(),
                                [&](const std::string& name) { return SameName(name, file); }),
                 history->end());
  history->insert(history->begin(), file);
  if (history->size() > HISTORY_SIZE) history->resize(HISTORY_SIZE);
}

std::vector<std::string> ParseHistory(const std::string& text) {
  std::vector<std::string> history;
  size_t start = 0;
  // The bound includes text.size() so that a final piece is still read. For "a|b", start goes 0,
  // 2, 4, and 4 ends the loop.
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    std::string name = text.substr(start, bar - start);
    if (!name.empty() && history.size() < HISTORY_SIZE &&
        std::none_of(history.begin(), history.end(), [&](const std::string& n) { return SameName(n, name); })) {
      history.push_back(name);
    }
    start = bar + 1;
  }
  return history;
}

std::string FormatHistory(const std::vector<std::string>& history) {
  std::string text;
  for (const std::string& name : history) {
    if (!text.empty()) text += '|';
    text += name;
  }
  return text;
}
