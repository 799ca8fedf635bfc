/*
 * Text goes through here as two parallel vectors, one holding lines without their ends and one
 * holding the ends, so both must stay the same length. SplitLines builds the pair and JoinLines
 * turns it back into the same bytes. KeepLineEnds pairs an edited list of lines with the ends of
 * an earlier split, using MainLineEnd where there is none to reuse. ToggleComment works on bare
 * lines and touches no ends.
 */
#include "textwell/textlines.h"

#include <algorithm>

TextLines SplitLines(const std::string& text) {
  TextLines out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c != '\r' && c != '\n') continue;
    size_t endLength = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    out.lines.push_back(text.substr(start, i - start));
    out.ends.push_back(text.substr(i, endLength));
    // The loop's own i++ steps over one byte of the end, so only the second byte of "\r\n" is
    // added here.
    i += endLength - 1;
    start = i + 1;
  }
  // This runs even when nothing is left, so the result has at least one line: "a\n" gives the
  // lines "a" and "", and an empty text gives one empty line.
  out.lines.push_back(text.substr(start));
  out.ends.emplace_back();
  return out;
}

std::string JoinLines(const TextLines& text) {
  std::string out;
  size_t size = 0;
  for (size_t i = 0; i < text.lines.size(); i++) size += text.lines[i].size() + text.ends[i].size();
  out.reserve(size);
  for (size_t i = 0; i < text.lines.size(); i++) {
    out += text.lines[i];
    out += text.ends[i];
  }
  return out;
}

std::string MainLineEnd(const TextLines& text) {
  size_t crlf = 0, lf = 0, cr = 0;
  for (const std::string& end : text.ends) {
    if (end == "\r\n") crlf++;
    if (end == "\n") lf++;
    if (end == "\r") cr++;
  }
  // Ties go to "\r\n" first, then to "\n": one "\n" and one "\r" give "\n".
  if (lf > crlf && lf >= cr) return "\n";
  if (cr > crlf && cr > lf) return "\r";
  return "\r\n";
}

TextLines KeepLineEnds(const TextLines& original, const std::vector<std::string>& edited) {
  const std::vector<std::string>& before = original.lines;
  size_t head = 0;
  while (head < before.size() && head < edited.size() && before[head] == edited[head]) head++;
  size_t tail = 0;
  // Subtracting head keeps the two kept ranges from overlapping. With {"a", "a"} edited to {"a"},
  // head is 1 and tail stays 0.
  while (tail < before.size() - head && tail < edited.size() - head &&
         before[before.size() - 1 - tail] == edited[edited.size() - 1 - tail]) {
    tail++;
  }
  const std::string main = MainLineEnd(original);
  TextLines out;
  out.lines = edited;
  out.ends.resize(edited.size());
  for (size_t i = 0; i < edited.size(); i++) {
    size_t from;
    if (i < head) {
      from = i;
    } else if (i >= edited.size() - tail) {
      from = before.size() - (edited.size() - i);
    } else {
      from = head + (i - head);  // the edited stretch, line by line
      if (from >= before.size() - tail) from = SIZE_MAX;
    }
    // The end can still be empty when the original's last line is now followed by others, as when
    // {"a"} becomes {"a", "b"}.
    std::string end = from != SIZE_MAX ? original.ends[from] : main;
    // Only the last line goes without an end.
    if (end.empty()) end = main;
    out.ends[i] = end;
  }
  if (!out.ends.empty()) out.ends.back().clear();
  return out;
}

void ToggleComment(std::vector<std::string>* lines, size_t first, size_t last, char comment) {
  if (lines->empty() || first > last) return;
  last = std::min(last, lines->size() - 1);
  bool all = true;
  // An empty line counts as not commented, so one in the range makes every line gain the
  // character. A line that already starts with it then has two, and a second toggle removes just
  // one.
  for (size_t i = first; i <= last; i++) all = all && !(*lines)[i].empty() && (*lines)[i][0] == comment;
  for (size_t i = first; i <= last; i++) {
    std::string& line = (*lines)[i];
    if (all) {
      line.erase(0, 1);
    } else {
      line.insert(line.begin(), comment);
    }
  }
}
