// The simulated board's control interface for end-to-end tests: a line
// protocol, served on a local named pipe by the program that carries the
// board. One command per line (LF or CR LF), one reply line for each:
// "OK" with results, or "ERR" and what was wrong. Numbers and byte strings
// are hexadecimal (1 to 8 digits; bytes as two digits each, "-" for none);
// commands are matched without regard to case.
//
//   RAISE unit code argument             a request, to the unit's thread
//   RAISETO thread unit code argument    a request, to a thread index
//   READ address count                   OK bytes   (count at most 10000)
//   WRITE address bytes
//   RINGPUT header bytes                 OK accepted   (the x86 produces)
//   RINGTAKE header max                  OK data status  (the x86 consumes)
//   EVENTS                               OK n, then device code value per event
//   WAITEVENTS count ms                  OK, or ERR on time-out (ms at most 60000)
//   SERVED unit ms                       OK once the unit's thread has served the
//                                        requests raised so far, or ERR on time-out
//   INJECT code [match=M] [error=E] [status=S] [short=N] [detail=D] [times=T]
//   CLEARINJECT
//   INTERRUPT                            counts one board interrupt
//   FAULT value                          the fault flag of the board information
#pragma once
#include <string>

#include "sim/board/simboard.h"

// One command line (without its line end) against the board; the reply
// line without its line end.
std::string SimControlCommand(SimBoard* board, const std::string& line);

struct SimControlPipe;

// Serves the protocol on \\.\pipe\<pipeName> for the board, one client at a
// time (local clients only), on a thread of its own until stopped. Null
// with *error when the pipe cannot be created (the name is in use).
SimControlPipe* SimControlPipeStart(SimBoard* board, const char* pipeName, std::string* error);
void SimControlPipeStop(SimControlPipe* pipe);
