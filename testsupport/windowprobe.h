// Finding and answering the windows of a program under test, from another
// process: top-level windows by process, class and title; the texts of a
// dialog or message box; its buttons pressed by message.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The top-level windows of the process.
std::vector<HWND> ProcessWindows(DWORD processId);

// Waits up to waitMs for a visible top-level window of the process whose
// class (and title, when given) match exactly; null on time-out.
HWND WaitForWindow(DWORD processId, const char* className, const char* title, uint32_t waitMs);

std::string WindowClass(HWND window);
std::string WindowText(HWND window);
// The texts of the window's children, in their order (a message box's
// message and its buttons).
std::vector<std::string> ChildTexts(HWND window);

// Clicks the child button whose text, without '&', is the given one;
// false when there is none.
bool PressButton(HWND dialog, const char* text);

// Waits up to waitMs for a message box (a visible dialog of the process
// with that title), presses its button and waits for it to go. Its text
// (the texts of its children other than buttons, joined); empty with
// *found false when none came.
std::string AnswerMessageBox(DWORD processId, const char* title, const char* button, uint32_t waitMs,
                             bool* found = nullptr);

// The control of that id at any depth below the window (a dialog's
// extension may be a dialog inside the dialog); null when there is none.
HWND FindControl(HWND window, int id);
