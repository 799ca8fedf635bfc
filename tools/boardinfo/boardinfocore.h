// boardinfo's portable part: its arguments and help, the board driver's
// service group, and the lines that show one board.
#pragma once
#include <cstddef>
#include <cstdio>

#include "core/board/driverrecords.h"

// The Group value of the board driver's services, compared exactly with its
// terminating NUL; at most BOARD_GROUP_READ bytes of a Group value are read.
constexpr char BOARD_GROUP[] = "Corvan Driver";
constexpr size_t BOARD_GROUP_READ = 81;

// The board driver's devices of a service: the service name and a digit.
constexpr int BOARD_DEVICES = 10;

// 0 when the arguments ask for the listing; else the help (for /H, or after
// the error for anything else) has been printed and the result is the exit
// code, -1.
int CheckBoardInfoArguments(int count, const char* const* arguments, FILE* out);

// A Group value (its bytes as read) that names the board driver's group.
bool IsBoardGroup(const char* value, size_t bytes);

// The header and field lines of a board by its kind; name is the device
// name without the "\\.\" prefix.
void PrintBoard(FILE* out, const char* name, const BoardInfo* info);
