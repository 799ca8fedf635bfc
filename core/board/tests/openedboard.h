// A simulated board opened on the host side for the length of a test.
#pragma once
#include <string>
#include <vector>

#include "core/board/boarddriver.h"
#include "sim/board/simtesting.h"

class OpenedBoard {
 public:
  explicit OpenedBoard(const SimScenario& scenario) : sim_(scenario) { handle_ = OpenBoard(sim_.name().c_str()); }
  ~OpenedBoard() { CloseBoard(); }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  SimBoard* board() const { return sim_.board(); }
  const std::string& name() const { return sim_.name(); }

 private:
  SimTestBoard sim_;
  HANDLE handle_;
};

// The calls of one control code in the board's log.
inline std::vector<SimCall> CallsOf(SimBoard* board, uint32_t code) {
  std::vector<SimCall> found;
  for (const SimCall& call : SimCallLog(board)) {
    if (call.code == code) found.push_back(call);
  }
  return found;
}
