// The GPIB bus simulator: a model of up to four host GPIB boards, each
// with instruments at primary addresses, behind the NI-488.2 calls of
// GPIB-32.DLL (gpibexports.cpp). Native tests bind the calls directly; the
// 64-bit GPIB-32.DLL stand-in wraps the same model for CORVANSIM.exe.
//
// What it models: boards present or absent; the board's own addresses,
// system control, controller in charge, ATN, REN, REM and LOK; the talker
// and listeners addressed by command bytes (untalk, unlisten, selected and
// universal device clear, take control); instruments with canned talker
// data (EOI with the last byte, or an end-of-string byte), captured
// listener data with the places of EOI, serial-poll bytes whose RQS a poll
// clears, parallel-poll configuration and individual status; passing
// control both ways; asynchronous reads, writes and commands that complete
// later (at once on a thread of their own, or when the test says) with
// ibcntl kept across the following status calls, a failed one reported to
// the notification that follows it with ERR, its iberr and the bytes it
// moved; ibnotify callbacks on a fresh thread per notification, or all on
// one thread that lives on, as some drivers call back, or early, late or
// held until the next arming, as the test chooses for each; injected
// failures of any call with any iberr; the callback of a failed re-arm;
// and a log of the calls. It keeps the newest calls, heard
// bytes and command bytes only (see gpibbus.cpp), so that a long run of the
// program on the DLL stays within bounds.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "devices/gpib/ni488.h"

struct SimGpibInstrument {
  int board = 0;
  int pad = 1;
  std::string talk;             // sent when it is addressed to talk; EOI with the last byte
  std::string heard;            // received as a listener
  std::vector<size_t> ends;     // sizes of heard at which EOI came
  uint8_t spoll = 0;            // serial-poll status byte; 0x40 (RQS): it requests service
  bool stuckRqs = false;        // RQS stays after a poll
  uint8_t ppConfig = 0;         // 0x60-0x6F from ibppc; 0 unconfigured
  bool ist = false;             // individual status for parallel polls
  uint32_t clears = 0;          // device clears received
  bool tookControl = false;     // control was passed to it
};

// A call fails with ERR and this iberr (after skip further calls that pass,
// times times; 0 = every one after those).
struct SimGpibFault {
  std::string call;  // the export's name, "ibwrta"
  int iberr;
  uint32_t skip = 0;
  uint32_t times = 1;
};

struct SimGpibBoardView {
  bool present, online, systemController, cic, atn, ren, rem, lok, tacs, lacs;
  int pad, sad, talker;  // talker: the talking instrument's pad, or -1
  std::set<int> listeners;
  int eos, eot, ist, ppc, statusByte;
  uint32_t notifyMask;
  bool asyncBusy;
  std::vector<uint8_t> commands;  // every command byte sent
};

// The model is one per process. Reset gives four absent boards and no
// instruments, and waits for the callback threads of the previous run.
void SimGpibReset();
void SimGpibSetBoard(int board, bool present, int pad = 0);
void SimGpibAddInstrument(const SimGpibInstrument& instrument);
SimGpibInstrument SimGpibInstrumentAt(int board, int pad);
SimGpibBoardView SimGpibBoard(int board);
void SimGpibInject(const SimGpibFault& fault);
std::vector<std::string> SimGpibCalls();
void SimGpibClearCalls();
// Every call's log line also goes here (the DLL's log file).
void SimGpibSetLogSink(void (*sink)(const std::string& line));

// Asynchronous I/O: by default each completes at once on a thread of its
// own; held, it waits for SimGpibCompleteAsync (which returns false when
// nothing waits).
void SimGpibHoldAsync(bool hold);
bool SimGpibCompleteAsync(int board);
// Notification callbacks: by default each on a fresh thread that ends when
// it returns; persistent, all on one thread that lives on until the mode
// ends (or SimGpibReset).
void SimGpibPersistentCallbacks(bool persistent);
// Held, a callback fires as usual (the driver disarms, its arguments and
// reference datum are taken) but is not called until the hold ends; then
// the held ones are called in the order they fired, on one thread, as a
// driver's thread that runs late.
void SimGpibHoldCallbacks(bool hold);
// When a callback that fires is called, as the test chooses for each (no
// choice, or null: prompt, as above):
// - early: on the thread whose call made it fire (an arming, a completion,
//   a bus event), before that call returns;
// - late: held, as above, until SimGpibDeliverLate calls it;
// - at the next arm: held until the next ibnotify on its board, which
//   calls it before it returns (and before what the new arming fires);
// - unnoticed: not fired; the driver stays armed and looks again at its
//   next event or SimGpibNotice, so that an arming made before then which
//   leaves the condition out is never told of it.
// Whatever the choice, callbacks come in the order they fire: one that
// fires while others are held waits behind them. On an idle board every
// report says CMPL, whatever condition fired it.
enum SimGpibTiming { SIM_TIMING_PROMPT, SIM_TIMING_EARLY, SIM_TIMING_LATE, SIM_TIMING_NEXT_ARM,
                     SIM_TIMING_UNNOTICED };
void SimGpibSetTiming(std::function<SimGpibTiming()> choose);
// The driver looks at its armed conditions now (a callback that fires is
// timed as any other).
void SimGpibNotice(int board);
// Calls the oldest held callback on this thread; false when none is held.
bool SimGpibDeliverLate();
// The callbacks held late (SimGpibDeliverLate would call one).
uint32_t SimGpibLateCount();
// A driver catching up: calls every callback it holds, late or until the
// next arm, on this thread in the order they fired; false when none.
bool SimGpibDeliverHeld();

// Events of the bus.
void SimGpibRequestService(int board, int pad, uint8_t spoll);  // an instrument's SRQ
void SimGpibGiveControl(int board);    // control passed to the board: CIC and ATN
void SimGpibAddressBoard(int board, bool talk, bool listen, int talkerPad);  // by another controller
void SimGpibSetRemote(int board, bool remote, bool lockout);
void SimGpibSetTalk(int board, int pad, const std::string& talk);
// The next notification passes the arguments of a failed re-arm.
void SimGpibFailNextRearm();
// Notifications delivered so far (callbacks run and returned).
uint32_t SimGpibNotifications();
// Waits until no callback thread runs; false after waitMs.
bool SimGpibQuiet(uint32_t waitMs);

// The library's exports by name (entry points and status variables), or
// null; what a test binds the program's calls to.
void* SimGpibExport(const char* name);

// Reads instruments from a text: one per line, "instrument BOARD PAD" then
// items talk=TEXT (\n, \r, \\ and \xHH escapes), spoll=HEX, stuck=1,
// ist=1; "board N PAD" makes a board present ("absent N" removes it);
// "hold" holds asynchronous I/O. An error names the line.
bool SimGpibConfigure(const std::string& text, std::string* error);
