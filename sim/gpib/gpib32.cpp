// GPIB-32.DLL stand-in: the bus simulator behind the library's exports, for
// CORVANSIM.exe under Wine. A test instrument: GPIB32_SIM names a file of
// boards and instruments (SimGpibConfigure's form; without it board 0 is
// present with no instruments), and GPIB32_SIM_LOG a file that receives a
// line per call.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/gpib/gpibbus.h"

namespace {

FILE* gLog;

void WriteLog(const std::string& line) {
  fprintf(gLog, "%s\n", line.c_str());
  fflush(gLog);
}

std::string Variable(const char* name) {
  char value[MAX_PATH] = "";
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n && n < sizeof value ? value : "";
}

void Configure() {
  SimGpibReset();
  const std::string log = Variable("GPIB32_SIM_LOG");
  if (!log.empty()) {
    gLog = fopen(log.c_str(), "a");
    if (gLog) SimGpibSetLogSink(WriteLog);
  }
  const std::string file = Variable("GPIB32_SIM");
  if (file.empty()) {
    SimGpibSetBoard(0, true, 0);
    return;
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!in || !SimGpibConfigure(text.str(), &error)) {
    // The instruments are the test's: a bad file is the test's error.
    std::string message = "GPIB32_SIM " + file + ": " + (in ? error : "cannot be read");
    if (gLog) WriteLog(message);
    SimGpibReset();  // no board: the program reports it
  }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) Configure();
  return TRUE;
}
