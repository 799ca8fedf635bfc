/*
 * Builds board names from a process-wide counter and ties a simulated board's life to an object;
 * the constructor throws with the creation error, so a finished object's board_ is non-null.
 */
#include "sim/board/simtesting.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

std::string SimUniqueName(const char* prefix) {
  static std::atomic<unsigned> counter{0};
  return std::string(prefix) + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
}

SimTestBoard::SimTestBoard(const SimScenario& scenario, const char* prefix) : name_(SimUniqueName(prefix)) {
  std::string error;
  board_ = SimCreateBoard(name_.c_str(), scenario, &error);
  if (!board_) throw std::runtime_error("simulated board " + name_ + ": " + error);
}

SimTestBoard::~SimTestBoard() { SimDestroyBoard(board_); }
