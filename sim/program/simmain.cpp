// The simulator build of the main program, CORVANSIM: the same program,
// linked with the simulated board in place of the board device. Before the
// program starts, the simulated board is created under the name the
// program will open, and its control pipe is started, through which
// end-to-end tests drive the board as its firmware would.
//
// Environment:
//   CORVANSIM_BOARD  the board's name (default Corvan0): the name the
//                    configuration's BoardName or /B gives
//   CORVANSIM_PIPE   the control pipe's name (default CorvanSim.<board>)
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/main/corvanmain.h"
#include "sim/board/simboard.h"
#include "sim/board/simcontrol.h"

namespace {

constexpr int SIMULATOR_SET_UP_FAILED = 3;

std::string Variable(const char* name, const std::string& fallback) {
  char value[256];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value) : fallback;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  std::string boardName = Variable("CORVANSIM_BOARD", "Corvan0");
  std::string pipeName = Variable("CORVANSIM_PIPE", "CorvanSim." + boardName);
  SimScenario scenario = SimDefaultScenario(BOARD_KIND_PCI_FIRST);
  std::string error;
  SimBoard* board = SimCreateBoard(boardName.c_str(), scenario, &error);
  if (!board || !SimControlPipeStart(board, pipeName.c_str(), &error)) {
    fprintf(stderr, "CORVANSIM: %s\n", error.c_str());
    return SIMULATOR_SET_UP_FAILED;
  }
  return CorvanMain(instance, show);
}
