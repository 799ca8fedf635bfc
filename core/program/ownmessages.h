// Messages that threads of this program send or post to its own windows
// with parameters that name its objects: a unit, a console, a text or an
// event waiting for the window. Any window of the desktop can send any
// window any message, with any parameters; so a window acts on such a
// message only when the program noted it: the sender notes each message as
// it goes, and the window takes the note before it touches what the
// parameters name. A note is taken once; a message that matches none (one
// from another process, or a copy of one already served, whose object may
// be gone) is dropped. Equal messages are alike to the window: each note
// lets one of them be served.
#pragma once
#include <windows.h>

// Notes the message and sends it; its note, when the window did not take
// it, is struck off once the send returns, when what it names is the
// sender's again (the window is done with it when it has handled the
// message). The window's answer.
LRESULT SendOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Notes the message and posts it; false, with no note, when it could not be
// posted. What it names must live until the window has taken it.
bool PostOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window's side: true, with the note struck off, when this very
// message (window, number and both parameters) was noted by the program.
bool TakeOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
