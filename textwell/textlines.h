// A text file as lines with the line end each had ("\r\n", "\n" or "\r"),
// so that the editor, whose control keeps only line breaks, writes back
// every line end it did not change: a file is saved byte for byte as it was
// read, except where the user edited it.
#pragma once
#include <string>
#include <vector>

struct TextLines {
  std::vector<std::string> lines;
  std::vector<std::string> ends;  // one per line; the last line's is empty
};

// Splits at "\r\n", "\n" and "\r". A text ending in a line end has an empty
// last line.
TextLines SplitLines(const std::string& text);

// The lines with their ends, back to bytes.
std::string JoinLines(const TextLines& text);

// The line end most lines have ("\r\n" for a text without one).
std::string MainLineEnd(const TextLines& text);

// The edited lines with the ends of the original: lines kept at the start
// and at the end keep theirs; an edited stretch takes, line by line, the
// ends the original stretch had, and lines beyond it the main line end.
TextLines KeepLineEnds(const TextLines& original, const std::vector<std::string>& edited);

// Change comment: when every line of [first, last] starts with the comment
// character, it is removed from each; otherwise it is put in front of each.
void ToggleComment(std::vector<std::string>* lines, size_t first, size_t last, char comment);
