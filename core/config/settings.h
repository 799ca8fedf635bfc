// The program-wide settings record and the settings passes of the main
// configuration file.
//
// The command line (cmdline.h) and the settings passes write gSettings; the
// other modules read it. Start-up calls, in this order: ParseCommandLine,
// ConfigPass1, (board identification: ConfigSetBoardIdentity and
// ApplyCrystalDefaults(0)), ConfigPass2, (bus log, priority class, hardware
// bring-up), ConfigPass3, and for the devices ConfigRunPass(CONFIG_PASS_DEVICE).
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>

struct ConfigReader;

// Pass masks of the settings rows.
constexpr uint32_t CONFIG_PASS_1 = 1;       // general and window settings
constexpr uint32_t CONFIG_PASS_2 = 2;       // hardware settings and firmware file names
constexpr uint32_t CONFIG_PASS_3 = 4;       // co-dependent processes, final clock checks
constexpr uint32_t CONFIG_PASS_DEVICE = 8;  // device lines

// PriorityClass values; the start-up core maps them to the system's classes.
enum ProcessPriority : uint32_t {
  PRIORITY_NORMAL = 0,
  PRIORITY_IDLE = 1,
  PRIORITY_HIGH = 2,
  PRIORITY_REALTIME = 3,
};

// One WinExec line of pass 3, in file order. The command line lives as long
// as the program (the process record keeps a pointer to it).
struct WinExecRequest {
  WinExecRequest* next;
  char* commandLine;
  uint32_t delayMs;      // /Delay: wait for the process to go idle; 0: none
  uint32_t codependent;  // /Codependent: the emulator closes when it ends
  uint32_t terminate;    // /Terminate: its windows are closed at exit
};

// Values the board driver reported at identification; the IoAddress,
// Interrupt and UmrAddress settings must equal them (board kinds 1 to 4).
struct BoardFacts {
  uint16_t ioAddress;
  uint16_t interrupt;
  uint16_t umrAddress;
};

struct ProgramSettings {
  // Program state of the command line.
  char* programPath;         // as the command line gives it ("Executing program: %s")
  char* programBaseName;     // without folder and extension
  char* configPath;          // full path of the configuration file
  char* propertiesKey;       // registry key of the properties
  char* restartCommandLine;  // the program and every argument but /W, each quoted
  uint32_t pauseOnAutoShutdown;  // /A
  uint32_t debugMode;            // /D (also SetDebugMode)
  struct tm startTime;       // local time read once before the command line (dated names)
  uint32_t configOpened;     // a pass opened the configuration file (editing is offered)

  // Pass 1.
  uint32_t quietMode;        // QuietMode or /Q: no splash window
  char* title;               // null: the frame title names board and file
  char* boardName;           // /B or BoardName; "Corvan0" after pass 1 when neither
  uint32_t fatalX86Timeout;  // ms
  uint32_t initStepDelay;    // ms after each initialisation message
  char* dmpFile;             // crash log's final name; "Off" or "No": no crash log
  uint32_t winExecDelay;     // ms after each process start
  char* editCommand;         // null: the editor default
  char* splashGraphic;
  uint32_t splashBorder;
  uint32_t hideWhenMinimized;
  uint32_t restoreOnHalt;
  uint32_t haltedConsoleInput;
  uint32_t enableMenu;
  uint32_t pasteDelays[2];   // inter-character and return delay, ms
  char* crashLogTempName;    // the crash log while the program runs (base name + TMP); null: none

  // Pass 2.
  uint32_t priorityClass;    // ProcessPriority
  uint32_t ioAddress, interrupt, umrAddress;  // as given (checked against the board)
  char* binFile;
  char* x86File;
  char* j11File;             // /J or J11File
  char* prmFile;
  char* eepFile;
  char* debFile;
  char* logFile;             // bus log; null: none
  char* umrFile;
  char* uldFile;
  char* ucoFile;
  char* iotFile;
  char* fwaFile;             // only with a bus, unless given
  char* cldFile;
  uint32_t logBuffers;
  uint32_t logLimit;         // bytes; 0: the bus log never wraps
  uint32_t logBusConfig;
  int32_t numlockKey;        // key code; -1: none (stored only)
  uint32_t qbus, unibus;     // bus adapter on a Qbus or a Unibus

  // Pass 3.
  WinExecRequest* winExec;

  BoardFacts board;          // set by ConfigSetBoardIdentity
  uint32_t currentPass;      // mask of the pass that runs; 0 between passes
};

extern ProgramSettings gSettings;

// Frees every text and list of the record and sets every default again
// (the record starts so).
void ResetSettings();

// Board identification hands over what the driver reported: the board kind
// and firmware revision go to the clock state (ApplyCrystalDefaults uses
// them), the addresses are checked by pass 2.
void ConfigSetBoardIdentity(uint16_t kind, uint16_t firmwareRevision, uint16_t ioAddress, uint16_t interrupt,
                            uint16_t umrAddress);

// One row of a settings table; a table ends with a row whose keyword is null.
struct SettingRow {
  const char* keyword;  // matched without regard to case
  void (*handler)(const SettingRow* row);
  void* variable;       // what the generic handlers write; may be null
  uint32_t passes;      // mask of CONFIG_PASS_*
};

extern const SettingRow kSettings[];  // the main configuration's 42 settings

// Handlers. Each is called on the running reader with the current token
// being the first one after "=", and takes every token of the line it uses.
// The generic ones (the pipe terminal uses them with its own table) write
// through row->variable: SettingBool a uint32_t, SettingString and
// SettingDatedString a char* (freed and replaced), SettingPriorityClass a
// uint32_t (ProcessPriority), SettingPasteDelays a uint32_t[2].
void SettingBool(const SettingRow* row);
void SettingString(const SettingRow* row);
void SettingDatedString(const SettingRow* row);
void SettingPriorityClass(const SettingRow* row);
void SettingPasteDelays(const SettingRow* row);

// Called for each line a pass does not handle itself: in passes 1 to 3 for
// the lines whose first token is no settings keyword; in the device pass for
// those and for the lines of settings whose mask holds CONFIG_PASS_DEVICE
// (Qbus, Unibus; row is then that row, else null). The reader stands on the
// line's first token; the handler reads the rest of the line as it likes.
using ConfigLineHandler = void (*)(ConfigReader* reader, const SettingRow* row, void* context);

// The pass loop over the configuration file (gSettings.configPath) with a
// reader set up as the main configuration's; the reader is the running
// reader while the pass runs. Lines of settings rows whose mask holds the
// pass run their handler ("Expected =", "No argument following '='",
// "Expected end of line"); in the device pass they go to otherLines.
// Settings lines of other passes are passed over in silence. "Can't open
// configuration file: %s" when the file cannot be opened.
void ConfigRunPass(const SettingRow* table, uint32_t pass, ConfigLineHandler otherLines, void* context);

// Passes 1 to 3 of the main configuration, with the defaults filled in after
// passes 1 and 2; pass 1 ends by opening the crash log (handed to the
// initialisation messages).
void ConfigPass1();
void ConfigPass2();
void ConfigPass3();

// Starts the process of a WinExec line, called by pass 3 for each line with
// its options (watch = /Codependent, closeAtExit = /Terminate; no exit
// callback). The co-dependent process module installs its
// StartCodependentProcess here; until one is installed the lines are only
// kept in gSettings.winExec.
// (core/process/codependent.h: gStartCodependentProcess = StartCodependentProcess.)
using ProcessStarter = uint32_t (*)(const char* commandLine, uint32_t idleDelayMs, bool watch, bool closeAtExit,
                                    uint32_t (*exitCallback)(uintptr_t argument), uintptr_t exitArgument);
extern ProcessStarter gStartCodependentProcess;
