// A console program of the build run to its end with its standard output
// and error collected, for the tests of the command-line tools.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

struct ConsoleResult {
  bool ended;       // false: it could not start, or was killed after waitMs
  DWORD exitCode;
  std::string output;  // standard output and error in their order, "\r\n" read as "\n"
};

ConsoleResult RunConsoleProgram(const std::string& program, const std::string& arguments, uint32_t waitMs);
