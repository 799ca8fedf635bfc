// The GUI thread: work that must run on it, and waits on it that go on
// serving the messages other threads send to its windows. A thread that
// sends to the frame (or asks it to run a call) waits for the GUI thread;
// so the GUI thread never blocks without serving sent messages, and no
// exit can hang on the two waiting for each other.
#pragma once
#include <windows.h>

// The calling thread becomes the GUI thread.
void SetGuiThread();
bool OnGuiThread();

// WaitForSingleObject, except that on the GUI thread messages sent from
// other threads are served while it waits.
DWORD WaitServingMessages(HANDLE object, DWORD ms);
// Sleep, likewise.
void SleepServingMessages(DWORD ms);

// Runs call(context) on the GUI thread and returns once it has run: at once
// when called there or when there is no frame window (yet, or any more),
// else through the frame's WM_RUNCALL. It runs once at most: a frame that
// is there but does not serve the message leaves it unrun.
void RunOnGuiThread(void (*call)(void* context), void* context);

// The frame's handling of WM_RUNCALL: runs the call that a thread of this
// process is waiting on in RunOnGuiThread; a message that names no such
// call (one from another process) runs nothing and gets 0.
LRESULT RunCallMessage(WPARAM wParam, LPARAM lParam);
