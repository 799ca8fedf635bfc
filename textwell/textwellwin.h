// Textwell's window: the file's path, the Read Only box, Browse and Exit
// above a rich-text box used for plain text; and the open document.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "textwell/textlines.h"

constexpr char TEXTWELL_CLASS[] = "Textwell";
constexpr char TEXTWELL_TITLE[] = "Textwell";
constexpr char TEXTWELL_ERROR_TITLE[] = "Textwell error";

struct TextwellState {
  HINSTANCE instance;
  HWND window, path, readOnly, browse, exit, text;
  HFONT font;
  LOGFONTA logFont;
  std::string file;      // empty for a new document
  TextLines original;    // the lines and ends as last read or saved
  std::vector<std::string> history;
  std::string searchText, launchCommand, manualFolder;
};

extern TextwellState gTextwell;

// The window and its controls; false when it cannot be made.
bool CreateTextwellWindow(HINSTANCE instance, int show, const char* commandLine);

// Reads the file into the text box; false with the system's error code.
bool LoadDocument(const std::string& file, DWORD* error);
// Writes the text box to the file, keeping the line ends the user did not
// change; false with the system's error code.
bool SaveDocument(const std::string& file, DWORD* error);
// Empties the text box for a new document.
void ClearDocument();
// The text box's lines (without their ends).
std::vector<std::string> DocumentLines();
// Replaces the text of lines [first, last] (by an edit the user can undo).
void ReplaceDocumentLines(size_t first, size_t last, const std::vector<std::string>& lines);

// A question with a line of text to answer: false when cancelled.
bool AskText(HWND owner, const char* prompt, std::string* answer);
