// WinExec lines start programs beside CORVANSIM.exe (the co-dependent test
// child): one that ends during start-up closes the program only once
// start-up is complete; one that ends later closes it as a window close
// does, unless it is not co-dependent; one that stops answering does not
// hold up the exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

constexpr char KIND1[] = "Kind = 1\n";

std::string ChildLine(const std::string& options, const std::string& arguments) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  folder.resize(folder.find_last_of('\\') + 1);
  MakeProgramUnmanaged("codependent_child.exe");  // the program starts it
  return "WinExec = " + options + " " + folder + "codependent_child.exe " + arguments + "\n";
}

// A started child, found by its window title: its process to wait on, and
// killed when a test leaves it running.
class Child {
 public:
  Child() = default;
  ~Child() {
    if (!process_) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, HANG_WAIT_MS);
    CloseHandle(process_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Find(const std::string& title, uint32_t waitMs = HANG_WAIT_MS) {
    if (!WaitForCondition([&] { return (window_ = FindWindowA("CorvanTestChild", title.c_str())) != nullptr; },
                          waitMs, 50)) {
      return false;
    }
    DWORD id = 0;
    GetWindowThreadProcessId(window_, &id);
    process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    return process_ != nullptr;
  }
  void Close() { PostMessageA(window_, WM_CLOSE, 0, 0); }
  bool Ended(uint32_t waitMs) { return WaitForSingleObject(process_, waitMs) == WAIT_OBJECT_0; }

 private:
  HWND window_ = nullptr;
  HANDLE process_ = nullptr;
};

// A named event the test owns.
struct Event {
  explicit Event(const std::string& name) : handle(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
  ~Event() { CloseHandle(handle); }
  bool IsSet() const { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }
  HANDLE handle;
};

}  // namespace

// The gate's wait to go idle holds start-up in pass 3 until the first child
// has ended; the gate, asked to close by the exit path, tells whether the
// remote-control pipe (opened at the end of start-up) was there.
TEST(WinExec, AProgramEndingDuringStartUpClosesOnlyOnceStartUpIsComplete) {
  SimProgram program;
  std::string early = program.board() + "-early", go = program.board() + "-go";
  Event release(go), seen(program.board() + "-seen");
  ASSERT_TRUE(program.Start("CPU = J11\n" + ChildLine("", "window " + early) +
                                ChildLine("/Codependent:OFF", "gate " + go + " " + program.board() + " " +
                                                                  program.board() + "-seen"),
                            KIND1));
  Child first, gate;
  ASSERT_TRUE(first.Find(early));
  first.Close();
  ASSERT_TRUE(first.Ended(HANG_WAIT_MS));
  SetEvent(release.handle);
  EXPECT_EQ(program.ExitCode(), 0u) << program.ReadText("CORVANSIM.DMP");
  EXPECT_TRUE(seen.IsSet()) << "closed before start-up was complete";
  gate.Find(go, 0);  // left over only when the exit did not close it
}

TEST(WinExec, AProgramEndingLaterClosesTheProgramUnlessItIsNotCodependent) {
  SimProgram program;
  std::string watched = program.board() + "-watched", unwatched = program.board() + "-unwatched";
  ASSERT_TRUE(program.Start("CPU = J11\n" + ChildLine("", "window " + watched) +
                                ChildLine("/Codependent:OFF", "window " + unwatched),
                            KIND1));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client));
  EXPECT_EQ(ReadGreeting(&client), "CR");

  Child first, second;
  ASSERT_TRUE(second.Find(unwatched));
  second.Close();
  ASSERT_TRUE(second.Ended(HANG_WAIT_MS));
  ASSERT_TRUE(client.Write("S"));
  EXPECT_EQ(client.Read(1, HANG_WAIT_MS), "R") << "still running";

  ASSERT_TRUE(first.Find(watched));
  first.Close();
  ASSERT_TRUE(first.Ended(HANG_WAIT_MS));
  EXPECT_EQ(program.ExitCode(), 0u) << program.ReadText("CORVANSIM.DMP");
  std::string heard = client.ReadToEnd(HANG_WAIT_MS);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), 'X') << heard;
}

TEST(WinExec, AProgramThatStopsAnsweringDoesNotHoldUpTheExit) {
  SimProgram program;
  std::string silent = program.board() + "-silent";
  Event hung(silent);
  ASSERT_TRUE(program.Start("CPU = J11\n" + ChildLine("", "hang " + silent), KIND1));
  ASSERT_EQ(WaitForSingleObject(hung.handle, HANG_WAIT_MS), WAIT_OBJECT_0);
  Child child;
  ASSERT_TRUE(child.Find(silent));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client));
  ASSERT_TRUE(client.Write("X"));
  EXPECT_EQ(program.ExitCode(30000), 0u) << program.ReadText("CORVANSIM.DMP");
  std::string heard = client.ReadToEnd(HANG_WAIT_MS);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), 'X') << heard;
  EXPECT_FALSE(child.Ended(0)) << "it could not have answered";
}
