/*
 * Records a fault seen by the simulated host as a gtest failure and returns.
 */
#include <gtest/gtest.h>

#include "ethport/tests/simcardhost.h"

namespace ethtest {
void SimCardHostFault(const char* what) { ADD_FAILURE() << what; }
}  // namespace ethtest
