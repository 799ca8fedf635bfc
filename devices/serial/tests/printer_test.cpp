// Lpt units on the request road: output into files in the open modes,
// connecting and disconnecting at run time, the Retry/Cancel question on a
// failed write, and the unit's end while it waits.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/files/openmode.h"
#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/platform/platform.h"
#include "devices/serial/serialtypes.h"
#include "devices/serial/tests/serialfixture.h"
#include "testsupport/heapreuse.h"
#include "testsupport/pipeclient.h"
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

namespace {

constexpr uint32_t OPEN_MODE_APPEND = 3;

class PrinterTest : public SerialLineTest {
 protected:
  // The first window of a process starts Wine's desktop, which takes long
  // on a busy machine: not the question boxes' time.
  static void SetUpTestSuite() { DestroyWindow(CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)); }
  Unit* MakeLpt(const std::string& options) {
    return Make(&gLptType, "Lpt " + options + " = LP11 177514 200", 256);
  }
  uint32_t Connected(Unit* unit) {
    uint32_t connected = 2;
    LptQueryStatus(unit, &connected, nullptr, nullptr);
    return connected;
  }
  // Connects or disconnects as the Printers dialog does; the error text, or "".
  std::string Change(Unit* unit, uint32_t connect, const std::string& file, uint32_t mode) {
    const uint32_t wanted = connect;
    char* error = LptChangeStatus(unit, &connect, file.c_str(), mode);
    std::string text = error ? error : "";
    if (error) LocalFree(error);
    EXPECT_EQ(connect == wanted, text.empty()) << text;
    return text;
  }
  // The file's contents once they are what is expected (or at the hang limit).
  std::string FileHolds(const std::string& path, const std::string& expected) {
    std::string contents;
    WaitFor([&] { return (contents = TempDir::Read(path)) == expected; });
    return contents;
  }
  // The printer's question box, once it is shown.
  HWND Question(const char* unitName) {
    HWND box = WaitForWindow(GetCurrentProcessId(), "#32770", "Corvan/NT", HANG_WAIT_MS);
    EXPECT_NE(box, nullptr) << "no question after the failed write";
    if (!box) return nullptr;
    std::string texts;
    for (const std::string& t : ChildTexts(box)) texts += t + "|";
    EXPECT_NE(texts.find(std::string("Error attempting to write to printer unit ") + unitName + "\n(file \\\\.\\pipe\\"),
              std::string::npos)
        << texts;
    EXPECT_NE(texts.find("Press Cancel to disconnect this printer."), std::string::npos) << texts;
    return box;
  }
  void Answer(HWND box, const char* button) {
    ASSERT_TRUE(PressButton(box, button));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  }
  // A pipe standing in for a printer port that fails once its reader goes.
  struct PortPipe {
    std::string path;
    HANDLE server;
    explicit PortPipe(const std::string& name) : path("\\\\.\\pipe\\" + name) {
      server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                nullptr);
    }
    std::string Read(size_t count) {
      std::string data;
      char buffer[256];
      DWORD n;
      while (data.size() < count && ReadFile(server, buffer, sizeof buffer, &n, nullptr)) data.append(buffer, n);
      return data;
    }
    void Break() {
      DisconnectNamedPipe(server);
      CloseHandle(server);
      server = INVALID_HANDLE_VALUE;
    }
    ~PortPipe() {
      if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    }
  };
};

TEST_F(PrinterTest, OutputLandsInTheFileInOrder) {
  std::string path = dir_.Write("out.txt", "old contents");
  Unit* unit = MakeLpt("/UNITNAME:Printer /NAME:" + path);
  std::string text;
  for (int i = 0; i < 3000; i++) text += static_cast<char>(' ' + i % 95);
  Output(unit, text);
  EXPECT_EQ(FileHolds(path, text).size(), text.size()) << "created anew, every byte in order";
  uint32_t connected = 0, mode = 9;
  const char* name = nullptr;
  EXPECT_EQ(LptQueryStatus(unit, &connected, &name, &mode), UNIT_STATUS_PRINTER | UNIT_STATUS_CHANGEABLE);
  EXPECT_EQ(connected, 1u);
  EXPECT_EQ(name, path);
  EXPECT_EQ(mode, OPEN_MODE_CREATE);
  EXPECT_STREQ(unit->name, "Printer");
}

TEST_F(PrinterTest, OpenModesAndTheirOrder) {
  std::string appended = dir_.Write("a.txt", "old "), created = dir_.Write("c.txt", "old ");
  Unit* append = MakeLpt("/NAME:" + appended + " /MODE:APPEND");
  Unit* create = MakeLpt("/MODE:APPEND /NAME:" + created);  // NAME sets CREATE again
  Output(append, "new");
  Output(create, "new");
  EXPECT_EQ(FileHolds(appended, "old new"), "old new");
  EXPECT_EQ(FileHolds(created, "new"), "new");
  // Default names count the type's units.
  EXPECT_EQ(std::string(append->name).substr(0, 4), "Lpt#");
  EXPECT_EQ(std::string(create->name), "Lpt#" + std::to_string(atoi(append->name + 4) + 1));

  // Not connected at start: accepted without a file, connected later.
  Unit* later = MakeLpt("/CONNECT:NO");
  EXPECT_EQ(Connected(later), 0u);
  EXPECT_NE(Change(later, 1, "", OPEN_MODE_CREATE), "") << "connecting needs a name";
  EXPECT_EQ(Change(later, 1, dir_.File("later.txt"), OPEN_MODE_CREATE), "");
}

TEST_F(PrinterTest, LineErrors) {
  struct Case {
    std::string options;
    const char* message;
  } cases[] = {
      {"/PORT:1 /MODE:APPEND", "Cannot give both /Port and /Mode options"},
      {"", "Must specify either /Port or /Name option"},
      {"/NAME:x /MODE:SIDEWAYS", "Unknown open mode specifier"},
      {"/PORT:5", "PORT must be from 1 to 4"},
      {"/NAME:x /SPEED:9600", "Invalid option"},
  };
  for (const Case& c : cases) {
    HookCall call = MakeFails(&gLptType, "Lpt " + c.options + " = LP11 177514 200");
    EXPECT_EQ(call.kind, HookCall::CONFIG) << c.options;
    EXPECT_EQ(call.message, c.message) << c.options;
  }
  HookCall missing = MakeFails(&gLptType, "Lpt /NAME:" + dir_.File("no\\such\\folder.txt") + " = LP11 177514 200");
  EXPECT_EQ(missing.kind, HookCall::CONFIG);
  EXPECT_NE(missing.message, "");
}

TEST_F(PrinterTest, OutputWaitsWhileDisconnected) {
  std::string first = dir_.File("first.txt"), second = dir_.Write("second.txt", "[");
  Unit* unit = MakeLpt("/NAME:" + first);
  Output(unit, "one ");
  EXPECT_EQ(FileHolds(first, "one "), "one ");
  EXPECT_EQ(Change(unit, 0, second, OPEN_MODE_APPEND), "");
  Output(unit, "two ");
  Output(unit, "three");
  EXPECT_EQ(TempDir::Read(second), "[") << "nothing goes out while disconnected";
  EXPECT_EQ(Change(unit, 1, second, OPEN_MODE_APPEND), "");
  EXPECT_EQ(FileHolds(second, "[two three"), "[two three");
  EXPECT_EQ(TempDir::Read(first), "one ");
}

TEST_F(PrinterTest, AFailedWriteAsksAndCancelLeavesTheRestWaiting) {
  PortPipe port(UniquePipeName("Port"));
  ASSERT_NE(port.server, INVALID_HANDLE_VALUE);
  Unit* unit = MakeLpt("/NAME:" + port.path + " /MODE:WRITE");
  Output(unit, "first ");
  EXPECT_EQ(port.Read(6), "first ");
  port.Break();

  Output(unit, "second ");
  HWND box = Question(unit->name);
  ASSERT_NE(box, nullptr);
  ASSERT_NO_FATAL_FAILURE(Answer(box, "Retry"));
  box = Question(unit->name);  // the port is still gone
  ASSERT_NE(box, nullptr);
  ASSERT_NO_FATAL_FAILURE(Answer(box, "Cancel"));
  EXPECT_TRUE(WaitFor([&] { return Connected(unit) == 0; })) << "Cancel disconnects";

  Output(unit, "third");
  std::string file = dir_.File("rest.txt");
  EXPECT_EQ(Change(unit, 1, file, OPEN_MODE_CREATE), "");
  EXPECT_EQ(FileHolds(file, "second third"), "second third") << "the rest of the piece, then the channel";
}

// Holds the first error text that another thread asks for until the test
// lets it go: the request thread stands between its failed write and its
// question for as long as the test needs.
class HeldErrorText {
 public:
  HeldErrorText() {
    saved_ = gHost;
    table_ = *gHost;
    table_.ErrorText = Held;
    testThread_ = GetCurrentThreadId();
    taken_ = false;
    asked_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    gHost = &table_;
  }
  ~HeldErrorText() {
    gHost = saved_;
    Release();
  }
  bool WaitUntilAsked() { return WaitForSingleObject(asked_, HANG_WAIT_MS) == WAIT_OBJECT_0; }
  void Release() { SetEvent(release_); }

 private:
  static char* Held(uint32_t code) {
    if (GetCurrentThreadId() != testThread_ && !taken_.exchange(true)) {
      SetEvent(asked_);
      WaitForSingleObject(release_, HANG_WAIT_MS);
    }
    return saved_->ErrorText(code);
  }
  static inline const HostPlatform* saved_;
  static inline HostPlatform table_;
  static inline DWORD testThread_;
  static inline std::atomic<bool> taken_;
  static inline HANDLE asked_, release_;
};

// The question names the file that the write failed on, also when the
// Printers dialog disconnects the printer and names another file (freeing
// the old name) between the failure and the question.
TEST_F(PrinterTest, TheQuestionNamesTheFileTheWriteFailedOn) {
  PortPipe port(UniquePipeName("Port"));
  ASSERT_NE(port.server, INVALID_HANDLE_VALUE);
  Unit* unit = MakeLpt("/NAME:" + port.path + " /MODE:WRITE");
  port.Break();
  {
    HeldErrorText held;
    Output(unit, "kept");
    ASSERT_TRUE(held.WaitUntilAsked()) << "no failed write";
    EXPECT_EQ(Change(unit, 0, dir_.File("other.txt"), OPEN_MODE_CREATE), "");
  }
  HWND box = Question(unit->name);
  ASSERT_NE(box, nullptr);
  std::string texts;
  for (const std::string& t : ChildTexts(box)) texts += t + "|";
  EXPECT_NE(texts.find("(file " + port.path + "):"), std::string::npos) << texts;
  ASSERT_NO_FATAL_FAILURE(Answer(box, "Cancel"));
  std::string file = dir_.File("rest.txt");
  EXPECT_EQ(Change(unit, 1, file, OPEN_MODE_CREATE), "");
  EXPECT_EQ(FileHolds(file, "kept"), "kept");
}

TEST_F(PrinterTest, TheUnitEndsWhileItAsksOrWaits) {
  PortPipe port(UniquePipeName("Port"));
  Unit* asking = MakeLpt("/NAME:" + port.path + " /MODE:WRITE");
  Unit* waiting = MakeLpt("/CONNECT:NO");
  port.Break();
  Output(asking, "lost at exit");
  Output(waiting, "waits for a printer");
  ASSERT_NE(Question(asking->name), nullptr);
  // As at exit: the question is answered for the user, the waits end, and
  // the request threads are back in their waits before the records go.
  DeleteAllUnits();
  EXPECT_EQ(WaitForWindow(GetCurrentProcessId(), "#32770", "Corvan/NT", 0), nullptr);
  EXPECT_TRUE(SimWaitForWaiters(board(), 2, HANG_WAIT_MS));
  EXPECT_EQ(gLptType.controllers, nullptr);
  (void)waiting;
}

// A request that a request thread took up before the exit and serves only
// after the printer was deleted finds the printer's record in place, with
// the request thread's own, and turns back; the Printers dialog's query
// still finds it too.
TEST_F(PrinterTest, ALateRequestFindsTheDeletedPrinterAndTurnsBack) {
  std::string file = dir_.File("late.txt");
  Unit* unit = MakeLpt("/NAME:" + file);
  Output(unit, "before");
  EXPECT_EQ(FileHolds(file, "before"), "before");
  Drain();
  EXPECT_FALSE(ReleaseFreesBlock(unit->privateRecord, [&] { gLptType.Delete(unit); })) << "the record was freed";
  UnitRequest late{unit->physicalIndex, REQUEST_LINE_OUTPUT, 0};
  EXPECT_EQ(gLptType.Request(unit, &late), 0u);
  EXPECT_EQ(Connected(unit), 0u) << "the output is closed";
  EXPECT_EQ(TempDir::Read(file), "before");
}

}  // namespace
