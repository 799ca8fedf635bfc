// The gate of the request flow: request threads serve requests only while
// it is open. The exit path closes it before it deletes the units, so that
// no request reaches a unit that is being deleted; a thread that finds it
// closed ends.
#pragma once
#include <windows.h>

// Enters the serving of one request on this thread: false once the gate
// is closed.
bool RequestFlowEnter();
// Leaves it again (nothing when this thread serves no request). A thread
// that leaves its request for good, ending the program from it, leaves too.
void RequestFlowLeave();

// Closes the gate for good and returns an event that is signalled once no
// request is being served on another thread. The calling thread's own
// request, if it serves one, no longer counts.
HANDLE CloseRequestFlow();
