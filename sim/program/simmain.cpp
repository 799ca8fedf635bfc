// The simulator build of the main program, CORVANSIM: the same program,
// linked with the simulated board in place of the board device. When the
// program opens its board, the simulated board is made under that name
// from the chosen scenario, with its x86 program, and its control pipe is
// started, through which end-to-end tests drive the board as its firmware
// would.
//
// Environment:
//   CORVANSIM_SCENARIO  a scenario file (sim/firmware/scenariofile.h), found
//                       through the program's file search; without it the
//                       plain board of kind 5
//   CORVANSIM_PIPE      the control pipe's name (default CorvanSim.<board>)
//   CORVANSIM_SCSI      the SCSI targets of the SCSI types (sim/scsi/simscsiport.h),
//                       found like the scenario file; without it none
#include <windows.h>

#include <string>

#include "core/hooks.h"
#include "corvan/corvanmain.h"
#include "core/platform/platform.h"
#include "core/util/filesearch.h"
#include "sim/board/simcontrol.h"
#include "sim/firmware/scenariofile.h"
#include "sim/scsi/simscsiport.h"

namespace {

constexpr uint16_t DEFAULT_KIND = 5;
constexpr size_t NAME_SIZE = 256;

// Read when the board is made: scenario errors then end the program like
// any other start-up failure, with its crash log.
SimBoard* MakeProgramBoard(const char* name) {
  SimBoardSetup setup = SimDefaultSetup(DEFAULT_KIND);
  char scenario[FILE_PATH_SIZE];
  if (gHost->GetEnv(SIM_SCENARIO_VARIABLE, scenario, sizeof scenario) && scenario[0]) {
    char path[FILE_PATH_SIZE];
    SimReadScenarioFile(FindFile(scenario, path), &setup);
  }
  // Nothing reads the driver's call log in this program (its control pipe
  // has no command for it): kept, it would hold a record for each of the
  // first million calls.
  setup.board.logCalls = false;
  SimScsiLoadProgramTargets();
  SimX86* x86;  // lives as long as the process
  std::string error;
  SimBoard* board = SimCreateFirmwareBoard(name, setup, &x86, &error);
  if (!board) FatalExit("Simulated board %s: %s", name, error.c_str());
  char pipe[NAME_SIZE];
  std::string pipeName = gHost->GetEnv("CORVANSIM_PIPE", pipe, sizeof pipe) && pipe[0]
                             ? std::string(pipe)
                             : std::string("CorvanSim.") + name;
  if (!SimControlPipeStart(board, pipeName.c_str(), &error)) {
    FatalExit("Simulated board's control pipe %s: %s", pipeName.c_str(), error.c_str());
  }
  return board;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  SimSetBoardFactory(MakeProgramBoard);
  SimScsiInstall();
  return CorvanMain(instance, show);
}
