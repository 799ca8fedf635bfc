// A driver stand-in installed for a test: a kernel service of the given
// name and group whose Parameters configure it (for the board-driver
// stand-in: its boards), started in the test's Wine session, stopped and
// removed again at the end.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/board/driverrecords.h"

class BoardDriverService {
 public:
  // group null: the service belongs to no group. driverFile: the stand-in's
  // file in the bin folder.
  BoardDriverService(const std::string& name, const char* group, const std::string& driverFile = "boarddrv.sys");
  ~BoardDriverService();  // stops and deletes the service and its key
  BoardDriverService(const BoardDriverService&) = delete;
  BoardDriverService& operator=(const BoardDriverService&) = delete;

  // Before Start: device n answers with info, or fails with an NT status.
  void SetBoard(int n, const BoardInfo& info);
  void SetFailure(int n, uint32_t ntStatus);
  // Before Start or Stage: a binary parameter.
  void SetBinary(const std::string& valueName, const void* data, size_t size);

  // Removes a left-over service of the name (and its key). False with
  // error() set when the service manager cannot be opened.
  bool Clear();

  // For a service that the program under test registers itself: removes a
  // left-over service of the name, copies the driver to image and writes
  // the Parameters. The destructor still removes the service (whoever made
  // it) and the image. False with error() set.
  bool Stage(const std::string& image);

  // Installs (replacing a left-over service of the name) and starts it.
  // False with error() set.
  bool Start();
  uint32_t error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  bool Fail(const char* step);
  void Remove();

  std::string name_;
  std::string group_;
  bool hasGroup_;
  std::string driverFile_;
  std::string image_;  // the service's own copy of the driver
  struct Value {
    std::string name;
    DWORD type;
    std::string data;
  };
  Value values_[20];
  int valueCount_ = 0;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
  uint32_t error_ = 0;
};
