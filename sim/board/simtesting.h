// A simulated board for one test: created under a name no other test
// program uses at the same time, destroyed at the end. Close the board on
// the host side (CloseBoard) before the end of the test.
#pragma once
#include <string>

#include "sim/board/simboard.h"

// prefix, the process id and a counter: unique across parallel tests.
std::string SimUniqueName(const char* prefix);

class SimTestBoard {
 public:
  explicit SimTestBoard(const SimScenario& scenario, const char* prefix = "SimTest");
  ~SimTestBoard();
  SimTestBoard(const SimTestBoard&) = delete;
  SimTestBoard& operator=(const SimTestBoard&) = delete;

  SimBoard* board() const { return board_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  SimBoard* board_;
};
