// The device models of the simulated x86 program: what a device line's
// register part may name, and the parameters each model takes.
#pragma once
#include <cstdint>
#include <string>

// Parameter kinds, one character each in a model's pattern: 'c' an octal
// CSR address (even, 160000 to 177776), 'v' an octal vector (a multiple of
// 4 up to 774), 'n' an octal number up to 177777, 't' any text. Those after
// a '|' may be left out.
struct SimDeviceModel {
  const char* name;   // matched without regard to case
  uint16_t kind;      // the DeviceKind the x86 reports
  const char* parameters;
};

// The model of that name, or null.
const SimDeviceModel* SimFindModel(const char* name);

// Checks the parameter in position index (from 0) of the model: "" when it
// is good, else the x86's error text.
std::string SimCheckParameter(const SimDeviceModel& model, size_t index, const std::string& token);
// "" when index parameters are enough for the model, else the error text.
std::string SimCheckParameterCount(const SimDeviceModel& model, size_t index);
