// A whole simulated board, driver side and x86 program, as a test sets it
// up or as the simulator program reads it from a scenario file.
//
// Scenario file: the configuration file's syntax (';' comments, quotes),
// one "Keyword = values" line per item, keywords without regard to case;
// numbers decimal unless said; later lines replace earlier ones, except
// that Answer, RejectToken, DeviceKind, LineSource, StuckBit and Inject lines
// add up.
//
//   Kind = 5                  board kind 1 to 9
//   BoardType = 00050003      hex; PCI kinds: hardware type and firmware revision
//   IoAddress = 300           hex; PCI kinds: slot
//   Interrupt = 10
//   UmrAddress = 340          hex; PCI kinds: bus
//   Serial = 12345            hex; PCI kinds: in BoardInfo; others: MBX_GETSERIAL (0: error)
//   SerialError = "text"      the text beside a serial number of 0
//   Features = 0              hex
//   FaultFlag = 0             hex; the microcode parity fault flag
//   X86Memory = 512           KB; J11Memory = 4096 KB; IndirectMemory = 64 KB
//   StartDelay = 0            ms from the x86's start to its initialisation state
//   InitState = 1             0 never ready, 1 ready, 2 failed, others unexpected
//   MailboxState = 1          the mailbox's state at start
//   Interrupts = 1            board interrupts per interrupt test
//   Temperature = 2500        hundredths of a degree C, signed; or: Temperature = Error "text"
//   Answer = 16 Never         a mailbox command (decimal code) answered: Never, Error "text",
//                             State n, Delay ms; then optionally Skip n, Times n
//   RejectToken = "RL02" "text"  the x86 answers that configuration token with the error
//   DeviceKind = DL11 3       the x86 reports this kind for the model
//   ExtraTokens = 0           tokens asked for past a line's end
//   StopHeartbeat = 0         ms after the devices start (0: never)
//   ReportError = 500 "text"  ms after the devices start, the x86 reports the error
//   UnexpectedInterrupt = 500 0D F000 1234   ms, then the interrupt (hex), segment, offset (hex)
//   ConsoleBanner = "text"    greets every console line (DL11, DLV11J) once the devices run,
//                             and again at every boot of the J11
//   ConsoleEcho = ON          echoes what is typed on the console lines
//   PrinterBanner = "text"    prints a page with the text on every printer line (LP11) once the devices run
//   LineSource = 176500 1000  the line of that CSR (octal) sends 1000 bytes of text when the devices
//                             run; "LineSource = 176500 1000 OnInput": once a byte is typed on it
//   StuckBit = 404010 08 08   hex: board address, mask, value (writes through the driver)
//   Inject = 222028 Error 5   a driver fault of the control code (hex): Match x (hex),
//                             Error n, Status n, Short n, Detail n, Times n
//   Prom = 1                  KB of PROM in the CPU control block (0 to 64), writable;
//                             "Prom = 1 ReadOnly": the PROM-writable word 0
//   Eeprom = 2                KB of EEPROM (0 to 64)
//   Panel = 3 1234 12         hex: the panel feature word, the lights, the LEDs
//   IgnoreHalts = Yes         the x86 never reports that the J11 halted
//   RunToHalt = Yes           a run of the J11 goes through the instructions in address order
//                             and halts after the first HALT (else it runs until halted)
#pragma once
#include <string>

#include "sim/board/simboard.h"
#include "sim/firmware/simx86.h"

struct SimStuckBit {
  BoardAddress address;
  uint8_t mask;
  uint8_t value;
};

struct SimBoardSetup {
  SimScenario board;  // its firmware table is filled in when the board is made
  SimX86Options x86;
  std::vector<SimStuckBit> stuckBits;
};

// The plain board of the kind (SimDefaultScenario) with a plain x86.
SimBoardSetup SimDefaultSetup(uint16_t kind);

// Creates the board under the name with the simulated x86 plugged in; the
// x86 in *x86. Null with *error when the board cannot be made. Destroy the
// board before its x86.
SimBoard* SimCreateFirmwareBoard(const char* name, const SimBoardSetup& setup, SimX86** x86, std::string* error);

// Reads the scenario file's lines over setup. Errors end the program
// (FatalExit): "Can't open scenario file: %s", or the configuration
// reader's report of the file, the line and the item.
void SimReadScenarioFile(const char* path, SimBoardSetup* setup);

// From now on the host's open of a board name that no board has creates
// that board from the setup (the simulator program's board: its name is
// known only once the configuration was read). The boards live as long as
// the process.
void SimUseSetupForNewBoards(const SimBoardSetup& setup);

// The simulator program's choice, made once at its start: the scenario file
// that the environment variable CORVANSIM_SCENARIO names (found through the
// program's file search), or without it the plain board of kind 5, for the
// board the program opens. A scenario file's errors end the program.
constexpr const char* SIM_SCENARIO_VARIABLE = "CORVANSIM_SCENARIO";
void SimUseProgramScenario();
