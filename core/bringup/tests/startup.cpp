/*
 * Runs start-ups against a simulated board inside a test. MakeBoard creates the board and its x86,
 * Configure writes the image files and the configuration that points at them, and both must come
 * before one of the Through methods, each of which runs the earlier steps itself. Trace and Units
 * then show what happened, from the simulator's logs and the physical unit table. Much of the
 * state lies in globals such as gSettings, gHost and gBoardIdentity, so the destructor puts them
 * back for the next test.
 */
#include "core/bringup/tests/startup.h"

#include <windows.h>

#include <cstdio>

#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/bringup/bringup.h"
#include "core/bringup/devicepass.h"
#include "core/bringup/identity.h"
#include "core/bringup/j11memory.h"
#include "core/bringup/mailbox.h"
#include "core/bringup/x86health.h"
#include "core/clock/clock.h"
#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/framework/devicetable.h"
#include "core/framework/requestthread.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"
#include "devices/disk/disktypes.h"
#include "devices/tape/filetape.h"
#include "sim/board/simtesting.h"

const char* const BASIC_DEVICES =
    "CPU = J11\n"
    "PellixODT = ODT 177560 60\n";

namespace {

// --- Test device types ---------------------------------------------------

Unit* CreateLine(DeviceType* type, bool named) {
  const char *name, *value;
  char* unitName = nullptr;
  while (NextOption(&name, &value)) {
    // The name option is tried just for types that take one, so a unit name on a CPU or PellixODT
    // line falls through to InvalidOption.
    if (named && GetUnitNameOption(name, value, &unitName)) continue;
    InvalidOption();
  }
  Unit* unit = CreateUnit(CreateController(type, nullptr), 0, unitName);
  // The name string belongs to this function and is released once CreateUnit has used it; it is
  // still null here if no name was given.
  FreeMemory(unitName);
  return unit;
}

Unit* CpuCreate(DeviceType* type) {
  Unit* unit = CreateLine(type, false);
  gCpuUnitDefined = true;
  return unit;
}

Unit* OdtCreate(DeviceType* type) {
  Unit* unit = CreateLine(type, false);
  gOdtUnitDefined = true;
  return unit;
}

Unit* NamedCreate(DeviceType* type) { return CreateLine(type, true); }

// Each unit on a request thread of its own, as the real types bind.
void BindStart(Unit* unit) {
  RequestThread* thread = AllocateRecord<RequestThread>();
  thread->stackWords = 1024;
  BindRequestThread(thread, unit, 1);
}

void DeleteTestUnit(Unit* unit) {
  // The controller is fetched first because the unit must not be read after DeleteUnit. It goes
  // too only when DeleteUnit returns true.
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

DeviceType gCpuType = {"CPU", DEVICE_KIND_CPU, nullptr, CpuCreate, BindStart, nullptr, nullptr, DeleteTestUnit,
                       nullptr};
DeviceType gConType = {"CON", DEVICE_KIND_CHARACTER, nullptr, NamedCreate, BindStart, nullptr, nullptr,
                       DeleteTestUnit, nullptr};
// Unlike the two rows above, this one has no BindStart, so the ODT gets no request thread from
// here.
DeviceType gOdtType = {"PellixODT", DEVICE_KIND_ODT, nullptr, OdtCreate, nullptr, nullptr, nullptr,
                       DeleteTestUnit, nullptr};

// --- Waits ---------------------------------------------------------------

void ShortSleep(uint32_t ms) { Sleep(ms < 5 ? ms : 5); }

// Gives the word for a driver call, or null for a call the trace leaves out. Words with a number
// are written into the caller's buffer, so they last only until it is reused.
const char* TraceWord(const SimCall& call, char* word, size_t size) {
  switch (call.code) {
    case IOCTL_UMRINIT: return "UMRINIT";
    case IOCTL_INITBOARD: return "INITBOARD";
    case IOCTL_DOWNLOADX86: return "DOWNLOADX86";
    case IOCTL_LOADBUSADAPTER: return "BUSADAPTER";
    case IOCTL_SETJ11CLOCK: return "J11CLOCK";
    case IOCTL_SETBOARDCONTROL: snprintf(word, size, "CONTROL %X", call.args[0]); return word;
    case IOCTL_BINDUNIT: snprintf(word, size, "BIND %u", call.args[0]); return word;
    case IOCTL_SETBUSTYPE: snprintf(word, size, "BUSTYPE %u", call.args[0]); return word;
    case IOCTL_ENABLEDEVICES: snprintf(word, size, "ENABLE %u", call.args[0]); return word;
    default: return nullptr;
  }
}

}  // namespace

// The product's rows of the types that exist, the stand-ins in the rows of
// those that do not yet.
DeviceType* const gDeviceTypeTable[] = {&gCpuType,       &gConType,    &gOdtType,    &gFileDiskType,
                                        &gClusterDiskType, &gMemDiskType, &gXmsDiskType, &gEmmDiskType,
                                        &gFileTapeType,  nullptr};

// The whole host table is copied and only SleepMs replaced, so other host calls work as before. A
// wait of 1000 ms becomes 5, one of 3 stays 3. gHost points into this object, which must therefore
// outlive its use.
ShortWaits::ShortWaits() : table_(*gHost), saved_(gHost) {
  table_.SleepMs = ShortSleep;
  gHost = &table_;
}

ShortWaits::~ShortWaits() { gHost = saved_; }

StartUp::StartUp() : setup_(SimDefaultSetup(5)), name_(SimUniqueName("Bringup")) {}

StartUp::~StartUp() {
  // The board is closed and the units are deleted while the simulated board still exists. The
  // waits_ member is destroyed after this body, so sleeps during the teardown are still short.
  CloseBoard();
  DeleteAllUnits();
  if (board_) SimDestroyBoard(board_);
  SimX86Destroy(x86_);
  ConfigSetRunningReader(nullptr);
  ResetSettings();
  ResetClockState();
  gBoardIdentity = BoardIdentity{0, 0, 0, 0, 0, 0, X86_MEMORY_LIMIT_KB, J11_MEMORY_LIMIT_KB, 0, 0};
  gCpuUnitDefined = gOdtUnitDefined = false;
  ResetX86Health();
  SetIndirectAccessBlock(0, 100);
  InitMessagesClear();
}

void StartUp::MakeBoard() {
  std::string error;
  board_ = SimCreateFirmwareBoard(name_.c_str(), setup_, &x86_, &error);
  // ASSERT_NE leaves only MakeBoard, not the test that called it.
  ASSERT_NE(board_, nullptr) << error;
}

void StartUp::Configure(const std::string& lines) {
  const char* images[] = {"bin", "x86", "deb", "uld", "uco", "iot", "umr", "cld", "fwa"};
  std::string text = "BoardName = " + name_ + "\nDMPFile = Off\n";
  for (const char* ext : images) {
    std::string contents = std::string("Corvan test image ") + ext + "\r\n";
    dir_.Write(std::string("image.") + ext, contents);
    std::string key = std::string(ext) + "File";
    // The setting's name is the extension with its first letter raised: "umr" gives UmrFile.
    key[0] = static_cast<char>(toupper(key[0]));
    text += key + " = '" + Image(ext) + "'\n";
  }
  // The J11 image is binary, the bytes 0x80 to 0xE3, and is kept in j11Image_ for tests to
  // compare. Clearing it first lets Configure run again without doubling it.
  j11Image_.clear();
  for (int i = 0; i < 100; i++) j11Image_ += static_cast<char>(0x80 + i);
  dir_.Write("image.j11", j11Image_);
  text += "J11File = '" + Image("j11") + "'\n";
  dir_.Write("disk.dsk", std::string(20 * 512, '\0'));
  std::string body = lines;
  // Only the caller's lines are expanded; 5 is the length of "{dir}". The search restarts from the
  // front each time, so the folder's path must not contain that mark itself.
  for (size_t at; (at = body.find("{dir}")) != std::string::npos;) body.replace(at, 5, dir_.path());
  dir_.Write("board.cnf", text + body);
  FreeMemory(gSettings.configPath);
  gSettings.configPath = DuplicateString(ConfigPath().c_str());
}

void StartUp::ThroughIdentify() {
  ConfigPass1();
  IdentifyBoard();
}

void StartUp::ThroughBringUp() {
  ThroughIdentify();
  ConfigPass2();
  BringUpHardware();
}

void StartUp::ThroughJ11Memory() {
  ThroughBringUp();
  ConfigPass3();
  SetUpJ11Memory();
}

void StartUp::ThroughDevicePass() {
  ThroughJ11Memory();
  ConfigDevicePass();
}

std::vector<std::string> StartUp::Trace() {
  std::vector<SimCall> calls = SimCallLog(board_);
  std::vector<SimX86Command> commands = SimX86Commands(x86_);
  std::vector<std::string> trace;
  size_t next = 0;
  // Appends the commands the x86 got before the given call. A command with afterCall 3 comes after
  // calls 0 to 2 and before call 3. The loop stops at the first later command, so it relies on the
  // list being in that order.
  auto commandsUpTo = [&](size_t call) {
    for (; next < commands.size() && commands[next].afterCall <= call; next++) {
      // MBX_TOKENREADY commands are passed over but still counted by next.
      if (commands[next].code != MBX_TOKENREADY) trace.push_back("MBX " + std::to_string(commands[next].code));
    }
  };
  for (size_t i = 0; i < calls.size(); i++) {
    commandsUpTo(i);
    char word[32];
    if (const char* w = TraceWord(calls[i], word, sizeof word)) trace.push_back(w);
  }
  // Flushes the commands that followed the last driver call.
  commandsUpTo(SIZE_MAX);
  return trace;
}

std::vector<Unit*> StartUp::Units() {
  std::vector<Unit*> units;
  // Without a unit table, as before the device pass, the list is empty rather than an error.
  if (!gPhysicalUnitTable) return units;
  for (uint32_t i = 0; i < PHYSICAL_UNIT_COUNT; i++) {
    if (gPhysicalUnitTable[i].unit) units.push_back(gPhysicalUnitTable[i].unit);
  }
  return units;
}
