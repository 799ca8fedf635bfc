// What the tests of device types share: a device line read as the running
// configuration's line, and the removal of every unit a test made.
#pragma once
#include <string>

#include "core/config/reader.h"
#include "core/framework/device.h"
#include "testsupport/testing.h"

// One configuration line, read under the running reader and standing on
// its first token for as long as this lives (a type's Create reads it).
class DeviceLine {
 public:
  explicit DeviceLine(const std::string& text) {
    std::string path = dir_.Write("LINE.CNF", text + "\n");
    ConfigReaderAlloc(&reader_);
    reader_->commentChar = ';';
    reader_->skipBlankLines = 1;
    reader_->isTokenBreak = IsOptionBreak;
    EXPECT_TRUE(ConfigOpen(reader_, path.c_str()));
    ConfigSetRunningReader(reader_);
    EXPECT_TRUE(ConfigReadLine(reader_));
    EXPECT_TRUE(ConfigNextToken(reader_));
  }
  ~DeviceLine() {
    ConfigSetRunningReader(nullptr);
    ConfigReaderFree(&reader_);
  }
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;
  ConfigReader* reader() { return reader_; }

 private:
  TempDir dir_;
  ConfigReader* reader_ = nullptr;
};

// The type's Create on one configuration line.
inline Unit* CreateFromLine(DeviceType* type, const std::string& line) {
  DeviceLine reader(line);
  return type->Create(type);
}

// Every controller of the type with its units, without the type's Delete.
inline void DeleteUnitsOf(DeviceType* type) {
  while (Controller* controller = type->controllers) {
    while (controller->units) DeleteUnit(controller->units);
    DeleteController(controller);
  }
}
