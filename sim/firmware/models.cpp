/*
 * Keeps the table of device models and judges a device line against it one token at a time. The
 * model is looked up first, its pattern then checks each parameter by position, and the count is
 * checked once the line ends. Nothing is remembered between calls, so the caller keeps the
 * position and advances it only for accepted parameters.
 */
#include "sim/firmware/models.h"

#include <cstring>

#include "core/framework/device.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"

namespace {

const SimDeviceModel MODELS[] = {
    {"J11", DEVICE_KIND_CPU, ""},
    {"ODT", DEVICE_KIND_ODT, "|cv"},
    {"DL11", DEVICE_KIND_CHARACTER, "cv|t"},
    {"DLV11J", DEVICE_KIND_CHARACTER, "cv|t"},
    {"LP11", DEVICE_KIND_CHARACTER, "cv"},
    {"RL02", DEVICE_KIND_DISK, "cv|n"},
    {"RK05", DEVICE_KIND_DISK, "cv|n"},
    {"RX50", DEVICE_KIND_DISK, "cv|n"},
    {"RQDX3", DEVICE_KIND_DISK, "cv|n"},
    {"TS11", DEVICE_KIND_TAPE, "cv"},
    {"TQK50", DEVICE_KIND_TAPE, "cv"},
    {"KW11L", DEVICE_KIND_CLOCK, "|v"},
    {"DOSDEV", DEVICE_KIND_DOSDEVICE, "cv"},
    {"DEQNA", DEVICE_KIND_NETWORK, "cv"},
    {"IEQ11", DEVICE_KIND_GPIB, "cv"},
    {"FLATPROM", DEVICE_KIND_FLATPROM, "|n"},
    {"DR11C", DEVICE_KIND_DR11C, "cv|n"},
    {"DR11W", DEVICE_KIND_DR11W, "cv|n"},
    {"DR11K", DEVICE_KIND_DCI1400, "cv|n"},
};

// The pattern without its '|', and where the optional ones begin.
size_t Required(const char* pattern) {
  // "cv|n" gives 2 and "|cv" gives 0; without a bar the whole pattern is required, so "cv" gives
  // 2.
  const char* bar = strchr(pattern, '|');
  return bar ? static_cast<size_t>(bar - pattern) : strlen(pattern);
}

char KindAt(const char* pattern, size_t index) {
  for (const char* p = pattern; *p; p++) {
    if (*p == '|') continue;
    // For "cv|n" and index 2, 'c' and 'v' count the index down to 0, the bar is passed over and
    // 'n' is returned; index 3 runs off the end and gives 0.
    if (index-- == 0) return *p;
  }
  return 0;
}

}  // namespace

const SimDeviceModel* SimFindModel(const char* name) {
  for (const SimDeviceModel& model : MODELS) {
    if (CompareNoCase(model.name, name) == 0) return &model;
  }
  return nullptr;
}

std::string SimCheckParameter(const SimDeviceModel& model, size_t index, const std::string& token) {
  char kind = KindAt(model.parameters, index);
  if (kind == 0) return std::string("Too many parameters for ") + model.name + ": " + token;
  if (kind == 't') return "";
  uint32_t value = 0;
  // The limit keeps accepted numbers within 16 bits, which lets the block builders store them as
  // words.
  bool octal = ParseOctal32(token.c_str(), &value) && value <= 0177777;
  switch (kind) {
    case 'c':
      if (!octal || value < 0160000 || (value & 1)) return "Invalid CSR address: " + token;
      return "";
    case 'v':
      if (!octal || value > 0774 || (value & 3)) return "Invalid vector: " + token;
      return "";
    default:
      if (!octal) return "Invalid number: " + token;
      return "";
  }
}

std::string SimCheckParameterCount(const SimDeviceModel& model, size_t index) {
  if (index >= Required(model.parameters)) return "";
  return std::string("Missing parameters for ") + model.name;
}
