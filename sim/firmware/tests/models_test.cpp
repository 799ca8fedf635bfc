// The simulated x86's register-part grammar: the device models and the
// checks of their parameters, whose texts the host shows as they stand.
#include <gtest/gtest.h>

#include "core/framework/device.h"
#include "sim/firmware/models.h"

// Looks up device models by name and runs their parameter checks, where an empty string means
// accepted and other text is the error. A parameter is checked by its index as it arrives, while
// the count is checked separately once the number given is known. An unknown name gives null, so
// the tests dereference only models that must exist.
TEST(DeviceModels, ModelsAreFoundWithoutRegardToCase) {
  const SimDeviceModel* dl11 = SimFindModel("dl11");
  ASSERT_NE(dl11, nullptr);
  EXPECT_EQ(dl11->kind, DEVICE_KIND_CHARACTER);
  EXPECT_EQ(SimFindModel("J11")->kind, DEVICE_KIND_CPU);
  EXPECT_EQ(SimFindModel("ODT")->kind, DEVICE_KIND_ODT);
  EXPECT_EQ(SimFindModel("RL03"), nullptr);
}

TEST(DeviceModels, ParametersAreCheckedAsTheyArrive) {
  const SimDeviceModel& dl11 = *SimFindModel("DL11");  // CSR, vector, optional text
  // Numbers are octal. A CSR is an even address from 160000 up within 16 bits: 157776 lies one
  // word too low, 177561 is odd and 1777770 is too big. Vectors step by 4, so 62 fails, and 774 is
  // the last before 1000. Index 3 lies past the optional text.
  struct Case {
    size_t index;
    const char* token;
    const char* error;
  } cases[] = {
      {0, "177560", ""},
      {0, "160000", ""},
      {0, "157776", "Invalid CSR address: 157776"},
      {0, "177561", "Invalid CSR address: 177561"},
      {0, "1777770", "Invalid CSR address: 1777770"},
      {0, "17756A", "Invalid CSR address: 17756A"},
      {1, "60", ""},
      {1, "774", ""},
      {1, "62", "Invalid vector: 62"},
      {1, "1000", "Invalid vector: 1000"},
      {2, "operator's console", ""},
      {3, "more", "Too many parameters for DL11: more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(SimCheckParameter(dl11, c.index, c.token), c.error);
  }
  const SimDeviceModel& rl02 = *SimFindModel("RL02");  // CSR, vector, optional number
  EXPECT_EQ(SimCheckParameter(rl02, 2, "4"), "");
  // 8 is no octal digit, and 200000 octal is 65536, one more than 16 bits hold.
  EXPECT_EQ(SimCheckParameter(rl02, 2, "8"), "Invalid number: 8");
  EXPECT_EQ(SimCheckParameter(rl02, 2, "200000"), "Invalid number: 200000");
}

TEST(DeviceModels, RequiredParametersMustAllBeGiven) {
  const SimDeviceModel& dl11 = *SimFindModel("DL11");
  // CSR and vector are required, so one parameter is too few; the third may be left out.
  EXPECT_EQ(SimCheckParameterCount(dl11, 1), "Missing parameters for DL11");
  EXPECT_EQ(SimCheckParameterCount(dl11, 2), "");
  EXPECT_EQ(SimCheckParameterCount(dl11, 3), "");
  EXPECT_EQ(SimCheckParameterCount(*SimFindModel("J11"), 0), "");
  EXPECT_EQ(SimCheckParameterCount(*SimFindModel("ODT"), 0), "");
}
