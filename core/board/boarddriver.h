// The host's whole interface to the board's kernel driver: the board device
// under its one-program mutex, the board information, the two memory windows
// of the PCI boards, and one wrapper per control code.
//
// Result convention of the wrappers: 1 on success with the thread's last
// error 0; 0 on failure with the driver's error as the last error, or 6
// (invalid handle) when no board handle is open. The data-moving calls carry
// a status code in bits 22-31 of the driver's byte count; a nonzero code
// becomes the last error 0xC0000000 OR the code. Nothing here ends the
// program: the callers decide.
#pragma once
#include <cstdint>

#include <windows.h>

#include "core/board/driverrecords.h"
#include "core/board/x86records.h"

// Takes the board's mutex (named after the board name in upper case; error
// 2404 when another program holds it), opens the board device unless a board
// handle is already open and, on PCI kinds, maps the two windows (a refused
// map leaves that window 0). The board handle, or INVALID_HANDLE_VALUE with
// the last error set.
HANDLE OpenBoard(const char* boardName);

// Closes the board handle, releases and closes the mutex and forgets the
// windows; safe when either is not open. Waits of the request threads fail.
void CloseBoard();

// The main handle (INVALID_HANDLE_VALUE when none is open).
HANDLE BoardHandle();

// Host addresses of the windows: A over J11 memory (0x400000-0x7FFFFF), B
// over x86 memory (0-0x3FFFFF); null when not mapped.
uint8_t* BoardWindowA();
uint8_t* BoardWindowB();

bool GetBoardInfo(BoardInfo* out);
int16_t GetBoardKind();             // -1 when the call fails
uint32_t GetBoardFault();           // 1 when the call fails: a silent board counts as faulty
int32_t GetBoardInterruptCount();   // -1 when the call fails

bool SetBoardControl(uint32_t value);
bool SetBusType(uint32_t unibus);
bool EnableDevices(uint32_t value);
bool SetJ11Clock(uint32_t word);

// After it the driver delivers the unit's requests to the waits that name
// the thread index.
bool BindUnit(uint16_t physicalUnit, uint16_t threadIndex, uint32_t bindFlag);

// Blocks on the request thread's own handle until a request for one of the
// units bound to the index arrives; fails when the board closes.
bool WaitRequest(uint16_t threadIndex, UnitRequest* out, HANDLE ownHandle);

// Has the driver hand the request back to the thread bound to its unit.
bool QueueRequest(const UnitRequest* request);

// Posts an event to the board; a status in the byte count fails the call.
bool PostBoardEvent(const BoardEvent* event);

// Moves bytes out of the channel's ring (an output channel): the count, 0
// when the call fails or no board handle is open; a status goes to the last
// error. The driver keeps the descriptor's cached put and get current.
uint32_t DriverReadChannel(CharChannel* channel, void* buffer, uint32_t max);

// Moves bytes into the channel's ring (an input channel). *written (when not
// null) gets the bytes accepted, 0 when the call fails. True exactly when the
// ring was full (status 1): the write was refused or cut short.
bool DriverWriteChannel(CharChannel* channel, const void* data, uint32_t count, uint32_t* written);
