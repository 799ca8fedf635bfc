/*
 * Sends one message to a window of another process and reports what it did there, by comparing the
 * violations, visible windows and frame texts from before the send with those after it. The send
 * blocks on a thread of its own while the caller's thread closes windows that newly appear. The
 * overload for a ForeignMessage only puts the address into the parameters and hands over to the
 * general one.
 */
#include "testsupport/foreignsend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "testsupport/exceptionwatch.h"
#include "testsupport/programrun.h"
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

namespace {

constexpr char STUB_TEXT[] = "This program cannot be run in DOS mode.";

// Where the DOS stub's text lies in the file, which is where it lies in the
// image: the headers are mapped as they are. 0 when it is not there.
uint64_t StubTextOffset(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return 0;
  char headers[512] = {};
  size_t read = fread(headers, 1, sizeof headers, file);
  fclose(file);
  // Built with its length, because the headers hold zero bytes that would cut a C string short.
  std::string bytes(headers, read);
  size_t at = bytes.find(STUB_TEXT);
  // 0 is free to mean absent: a program file begins with its DOS header, never with this text.
  return at == std::string::npos ? 0 : at;
}

std::vector<HWND> VisibleWindows(DWORD processId) {
  std::vector<HWND> visible;
  for (HWND window : ProcessWindows(processId)) {
    if (IsWindowVisible(window)) visible.push_back(window);
  }
  return visible;
}

bool Contains(const std::vector<HWND>& windows, HWND window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The frame's title and the class and text of each window below it.
std::string ShownTexts(HWND frame) {
  std::string shown = WindowText(frame) + "\n";
  EnumChildWindows(
      frame,
      [](HWND child, LPARAM context) -> BOOL {
        *reinterpret_cast<std::string*>(context) += WindowClass(child) + " \"" + WindowText(child) + "\"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
  return shown;
}

std::string Describe(HWND window) {
  std::string text = WindowClass(window) + " \"" + WindowText(window) + "\"";
  for (const std::string& child : ChildTexts(window)) text += " [" + child + "]";
  return text;
}

// Tries the labels in this order, so a box with both No and OK is answered with No. WM_CLOSE is
// posted rather than sent, so a window that doesn't answer cannot hold the test here.
void Close(HWND window) {
  for (const char* button : {"No", "OK", "Cancel", "Shutdown"}) {
    if (PressButton(window, button)) return;
  }
  PostMessageA(window, WM_CLOSE, 0, 0);
}

}  // namespace

std::vector<ForeignValue> ForeignAddresses(HWND window, const std::string& programPath) {
  std::vector<ForeignValue> values = {
      {"0", 0},
      {"a wild address", 0x12345678},
      {"an address no process maps", 0xFFFFFFFFFFFF0000},
  };
  // A module handle is the address the image is mapped at, so a header offset can be added to it:
  // image 0x140000000 and offset 0x4E give 0x14000004E.
  uint64_t image = static_cast<uint64_t>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
  if (!image) return values;
  values.push_back({"the program's image", image});
  if (uint64_t text = StubTextOffset(programPath)) values.push_back({"a text in the program's image", image + text});
  return values;
}

ForeignSend SendFromOutside(ProgramRun& run, ExceptionWatch& watch, HWND frame, HWND window, UINT message,
                            WPARAM wParam, LPARAM lParam) {
  const DWORD process = run.processId();
  // Only violations past this count are blamed on this message; the watch keeps those of earlier
  // sends too.
  const size_t violations = watch.AccessViolations().size();
  const std::vector<HWND> before = VisibleWindows(process);
  const std::string shown = ShownTexts(frame);

  std::string faults;
  std::atomic<bool> done{false};
  LRESULT answered = 0;
  std::thread sender([&] {
    DWORD_PTR result = 0;
    // The return value tells whether the window answered in time (0 when not); what the window
    // procedure returned goes to result and is not looked at.
    answered = SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, HANG_WAIT_MS, &result);
    done = true;
  });
  // A box the message brings up holds the send until it is closed.
  std::vector<HWND> seen = before;
  // Adding each window to seen before closing it keeps it from being reported again on the next
  // poll, while it may still be on its way out.
  auto closeNewWindows = [&] {
    for (HWND shownWindow : VisibleWindows(process)) {
      if (Contains(seen, shownWindow)) continue;
      seen.push_back(shownWindow);
      faults += "it showed " + Describe(shownWindow) + "\n";
      Close(shownWindow);
    }
  };
  // The limit is twice that of the send, so normally the send's own timeout comes first and the
  // loop ends through done.
  WaitForCondition(
      [&] {
        closeNewWindows();
        return done.load();
      },
      2 * HANG_WAIT_MS, 20);
  // After the join answered can be read without a race. The last sweep catches a window that came
  // up between the final poll and the end of the send.
  sender.join();
  closeNewWindows();

  if (!answered) faults += "the send was not answered\n";
  std::vector<std::string> seenFaults = watch.AccessViolations();
  for (size_t i = violations; i < seenFaults.size(); i++) faults += seenFaults[i] + "\n";
  DWORD code = 0;
  // A wait of 0 only asks whether the process has ended; the frame is questioned only if it has
  // not.
  if (run.Wait(0, &code)) return {faults + "the program ended with code " + std::to_string(code) + "\n", true};
  DWORD_PTR result = 0;
  // WM_NULL asks nothing of the window, so a reply shows just that its thread still handles
  // messages.
  if (!SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_NORMAL, HANG_WAIT_MS, &result)) {
    return {faults + "the program stopped answering\n", true};
  }
  if (ShownTexts(frame) != shown) faults += "what the frame shows changed:\n" + ShownTexts(frame);
  return {faults, false};
}

ForeignSend SendFromOutside(ProgramRun& run, ExceptionWatch& watch, HWND frame, HWND console,
                            const ForeignMessage& message, uint64_t address) {
  // Each parameter keeps its given value only when the slot names the other one; with
  // FOREIGN_IN_BOTH neither test holds and the address goes into both.
  WPARAM wParam = message.slot == FOREIGN_IN_L ? message.wParam : static_cast<WPARAM>(address);
  LPARAM lParam = message.slot == FOREIGN_IN_W ? message.lParam : static_cast<LPARAM>(address);
  HWND window = message.target == FOREIGN_TO_FRAME ? frame : console;
  return SendFromOutside(run, watch, frame, window, message.number, wParam, lParam);
}
