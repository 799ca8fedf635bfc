// A mock console window for the terminal tests: it keeps its own copy of
// what a window would show, built only from the screen's callbacks, so a
// test can check that the callbacks tell a front end everything that changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/screen.h"

class MirrorFrontEnd {
 public:
  // Installs the callbacks (the screen's owner becomes the mirror), attaches
  // the screen and takes a first full copy.
  void Attach(TerminalScreen* screen);
  // The differences between the mirror and the screen's planes, "" when none.
  std::string Compare(const TerminalScreen* screen) const;

  int redraws = 0;
  int cursorMoves = 0;
  int drawRuns = 0;
  int scrolls = 0;
  int widthChanges = 0;
  int lineAttrChanges = 0;
  std::string faults;  // callbacks made with impossible arguments

 private:
  static MirrorFrontEnd* Of(TerminalScreen* screen);
  void CopyAll(const TerminalScreen* screen);
  void CopyRow(const TerminalScreen* screen, uint32_t row);
  void MoveRows(uint32_t to, uint32_t from, uint32_t count);

  uint32_t rows_ = 0, columns_ = 0;
  std::vector<uint16_t> chars_;
  std::vector<uint8_t> attrs_;
};

// The text of a row with trailing blanks removed (characters above 0xFF as '?').
std::string RowText(const TerminalScreen* screen, uint32_t row);
