// The console road in CORVANSIM.exe under Wine: the test plays the PDP-11
// through the simulated board's control pipe (bytes into the console line's
// output ring with LINE_OUTPUT, bytes taken from its input ring with
// LINE_INPUT), reads the console window back from its pixels, and types
// into the window by posting the keyboard's messages to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/gui/consolelayout.h"
#include "console/gui/tests/consoleimage.h"
#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "sim/board/simclient.h"
#include "sim/firmware/x86state.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/programrun.h"
#include "testsupport/waits.h"
#include "testsupport/windowpicture.h"

namespace {

constexpr uint32_t COLUMNS = 80, ROWS = 24;
// The console line follows the CPU line: the CPU unit is physical unit 0,
// the console 1; the CPU's control block (38 bytes, rounded to 48) is the
// first block of the simulated x86's heap and the console's the next.
constexpr uint16_t CON_UNIT = 1;
constexpr FarPointer CON_BLOCK = MakeFarPointer((X86_HEAP_START + 48) >> 4, 0);
constexpr uint16_t RING_SIZE = 256;  // the simulated x86's rings

constexpr COLORREF BLACK = RGB(0, 0, 0), GREY = RGB(0xAA, 0xAA, 0xAA), DARK = RGB(0x55, 0x55, 0x55),
                   WHITE = RGB(0xFF, 0xFF, 0xFF);

// Every character the screenful below shows, in the first row: each other
// cell is read by comparing its pixels with these.
const std::string REFERENCE = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.:;,!?-+=*/<>()#";

// The screenful and the rows it leaves (row 18, with attributes, is checked
// by its colours).
std::string Screenful() {
  return "\x1b[2J\x1b[H" + REFERENCE +                  // erase, home
         "\x1b[3;1HCorvan/NT console road" +           // cursor addressing
         "\x1b[5;10Hthere" +                            // to a column
         "\x1b[7;1Hoverwritten\x1b[7;1HOVER" +         // written over
         "\x1b[9;1Herase me\x1b[9;6H\x1b[K" +          // erase to the line's end
         "\x1b[11;1Ha\tb\tc" +                          // tab stops
         "\x1b[13;1Hline one\r\nline two" +             // CR LF
         "\x1b[15;1H\x1b[1Ddown\x1b[2B\x1b[4Dand back\x1b[A\x1b[3Cup" +  // relative moves
         "\x1b[20;70Hend of row" +                     // up to the last column
         "\x1b[18;1H\x1b[7mreverse\x1b[m \x1b[1mbold\x1b[m \x1b[4munder\x1b[m" +  // attributes
         "\x1b[24;80H!";                                // the last cell
}

std::vector<std::string> ExpectedRows() {
  std::vector<std::string> rows(ROWS);
  rows[0] = REFERENCE;
  rows[2] = "Corvan/NT console road";
  rows[4] = "         there";
  rows[6] = "OVERwritten";
  rows[8] = "erase";
  rows[10] = "a       b       c";
  rows[12] = "line one";
  rows[13] = "line two";
  rows[14] = "down";
  rows[15] = "           up";
  rows[16] = "and back";
  rows[19] = std::string(69, ' ') + "end of row";
  rows[23] = std::string(79, ' ') + "!";
  return rows;
}
constexpr uint32_t ATTRIBUTE_ROW = 17;

bool WaitFor(const std::function<bool()>& condition) { return WaitForCondition(condition, HANG_WAIT_MS, 20); }

// The console window's pixels, cell by cell.
class ConsolePicture {
 public:
  ConsolePicture(const ClientImage& image, const ConsoleGeometry& g) : image_(image), g_(g) {}

  // The cell's pixels as one value each.
  std::vector<COLORREF> Cell(uint32_t column, uint32_t row) const {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < g_.cellHeight; y++) {
      for (int x = 0; x < g_.cellWidth; x++) pixels.push_back(At(column, row, x, y));
    }
    return pixels;
  }
  COLORREF At(uint32_t column, uint32_t row, int x, int y) const {
    return image_.At(g_.leftMargin + static_cast<int>(column) * g_.cellWidth + x,
                     g_.topMargin + static_cast<int>(row) * g_.cellHeight + y);
  }
  int Count(uint32_t column, uint32_t row, COLORREF colour) const {
    int n = 0;
    for (COLORREF c : Cell(column, row)) n += c == colour;
    return n;
  }
  // A pixel line of the cell wholly in the colour.
  bool HasLine(uint32_t column, uint32_t row, COLORREF colour) const {
    for (int y = 0; y < g_.cellHeight; y++) {
      int n = 0;
      for (int x = 0; x < g_.cellWidth; x++) n += At(column, row, x, y) == colour;
      if (n == g_.cellWidth) return true;
    }
    return false;
  }

  // The text of a row of plain cells: a black cell is a blank, any other
  // the reference character whose pixels differ least from it.
  std::string Read(uint32_t row) const {
    std::string text;
    for (uint32_t column = 0; column < COLUMNS; column++) {
      std::vector<COLORREF> cell = Cell(column, row);
      bool blank = true;
      for (COLORREF c : cell) blank = blank && c == BLACK;
      if (blank) {
        text += ' ';
        continue;
      }
      size_t best = 0, bestDifference = SIZE_MAX;
      for (size_t i = 0; i < REFERENCE.size(); i++) {
        std::vector<COLORREF> reference = Cell(static_cast<uint32_t>(i), 0);
        size_t difference = 0;
        for (size_t p = 0; p < cell.size(); p++) difference += cell[p] != reference[p];
        if (difference < bestDifference) {
          best = i;
          bestDifference = difference;
        }
      }
      text += REFERENCE[best];
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

 private:
  const ClientImage& image_;
  ConsoleGeometry g_;
};

class CorvanSimConsole : public ::testing::Test {
 protected:
  // CORVANSIM on a board of kind 1 with the J11 running, its console line
  // TT0 capturing to TT0.LOG; the console window found and sized to a
  // client area of 644 x 484 (cells of 8 x 20 pixels).
  void Start() {
    std::string config = "CPU = J11\nCON /UNITNAME:TT0 /CURSOR:OFF /NAME:" +
                         program_.File("TT0.LOG") + " = DL11 177560 60\n";
    // The terminal's keys, found in the program's working folder.
    program_.dir().Write("VT100.CNF", "KEY UP = 033 \"[A\"\nKEY F1 = 033 \"OP\"\n");
    ASSERT_TRUE(program_.Start(config, "Kind = 1\n"));
    ASSERT_TRUE(program_.OpenControlPipe(&remote_))
        << "the program did not finish its start-up:\n" << program_.ReadText("CORVANSIM.DMP");
    ASSERT_TRUE(board_.Open(program_.controlPipe()));
    frame_ = program_.WaitForFrame();
    ASSERT_NE(frame_, nullptr);
    window_ = program_.WaitForConsoleWindow("TT0");
    ASSERT_NE(window_, nullptr) << "no console window TT0";

    std::vector<uint8_t> block;
    ASSERT_TRUE(board_.ReadMemory(FarToLinear(CON_BLOCK), 8, &block));
    memcpy(&output_, &block[DEVICE_BLOCK_OUTPUT_CHANNEL], 4);
    memcpy(&input_, &block[DEVICE_BLOCK_INPUT_CHANNEL], 4);
    ASSERT_EQ(Header(output_).size, RING_SIZE) << "no output channel in the console's device block";
    ASSERT_EQ(Header(input_).size, RING_SIZE) << "no input channel in the console's device block";

    // Read from the screen, the window must lie on top: other tests' windows
    // share the display. The frame goes topmost into the lower right
    // corner, sized to hold the console window.
    RECT frame = {0, 0, 680, 560};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(frame_, GWL_STYLE)), TRUE,
                       static_cast<DWORD>(GetWindowLongPtrA(frame_, GWL_EXSTYLE)));
    int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    SetWindowPos(frame_, HWND_TOPMOST, GetSystemMetrics(SM_CXSCREEN) - frameWidth,
                 GetSystemMetrics(SM_CYSCREEN) - frameHeight, frameWidth, frameHeight, 0);
    if (IsZoomed(window_) || IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    RECT outer = {0, 0, 644, 484};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrA(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(window_, GWL_EXSTYLE)));
    SetWindowPos(window_, HWND_TOP, 0, 0, outer.right - outer.left, outer.bottom - outer.top, 0);
    ASSERT_TRUE(WaitFor([&] {
      RECT r;
      GetClientRect(window_, &r);
      return r.right == 644 && r.bottom == 484;
    }));
  }

  ChannelHeader Header(FarPointer header) {
    std::vector<uint8_t> bytes;
    ChannelHeader fields = {};
    if (board_.ReadMemory(FarToLinear(header), sizeof fields, &bytes)) memcpy(&fields, bytes.data(), sizeof fields);
    return fields;
  }
  static uint32_t Waiting(const ChannelHeader& h) {
    return h.size ? (h.put + h.size - h.get) % h.size : 0;
  }

  // As the PDP-11 writes: as much as the ring takes, each piece announced;
  // then until the host took it all.
  void Output(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      uint32_t accepted = 0;
      ASSERT_TRUE(board_.RingPut(output_, bytes.substr(sent, 200), &accepted));
      if (accepted == 0) {
        Sleep(1);
        continue;
      }
      sent += accepted;
      ASSERT_TRUE(board_.RaiseRequest({CON_UNIT, REQUEST_LINE_OUTPUT, 0}));
    }
    ASSERT_TRUE(WaitFor([&] { return Waiting(Header(output_)) == 0; })) << "the host does not take the output";
  }
  // As the PDP-11 reads: what waits in the input ring, the room announced.
  std::string TakeInput() {
    std::string data;
    EXPECT_TRUE(board_.RingTake(input_, RING_SIZE, &data));
    if (!data.empty()) {
      EXPECT_TRUE(board_.RaiseRequest({CON_UNIT, REQUEST_LINE_INPUT, 0}));
    }
    return data;
  }

  // Ends the program through its remote-control pipe.
  void Exit() {
    ASSERT_TRUE(remote_.Write("X"));
    EXPECT_EQ(program_.ExitCode(), 0u);
  }

  SimProgram program_;
  PipeClient remote_;
  SimControlClient board_;
  HWND frame_ = nullptr;
  HWND window_ = nullptr;
  FarPointer output_ = 0, input_ = 0;
};

// A key message as the keyboard sends it, with its scan code (messages
// without one are the program's own and left alone).
LPARAM KeyLParam(UINT scan, bool extended = false) {
  return static_cast<LPARAM>(1 | (scan << 16) | (extended ? 1u << 24 : 0));
}

TEST_F(CorvanSimConsole, AScreenfulFromThePdp11IsPaintedAndCaptured) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string screenful = Screenful();
  ASSERT_NO_FATAL_FAILURE(Output(screenful));

  const ConsoleGeometry g = ComputeConsoleGeometry(644, 484, COLUMNS, ROWS);
  ASSERT_EQ(g.cellWidth, 8);
  ASSERT_EQ(g.cellHeight, 20);
  const std::vector<std::string> expected = ExpectedRows();
  ClientImage image;
  std::vector<std::string> shown(ROWS);
  // The window paints on its own time: read it until it shows the screen.
  bool same = WaitFor([&] {
    // Another test's window may have come over it meanwhile.
    SetWindowPos(frame_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    image = CaptureClient(window_, CAPTURE_TOP_LEVEL);
    if (image.width != 644 || image.height != 484) return false;
    ConsolePicture picture(image, g);
    bool all = true;
    for (uint32_t row = 0; row < ROWS; row++) {
      if (row == ATTRIBUTE_ROW) continue;
      shown[row] = picture.Read(row);
      all = all && shown[row] == expected[row];
    }
    return all;
  });
  image.Save(ArtifactPath("corvansim-console.bmp"));
  for (uint32_t row = 0; row < ROWS; row++) {
    if (row != ATTRIBUTE_ROW) {
      EXPECT_EQ(shown[row], expected[row]) << "row " << row + 1;
    }
  }
  ASSERT_TRUE(same);

  // "reverse bold under": grey 55 behind reverse video, white bold
  // characters, grey underlined ones with a full line, black between.
  ConsolePicture picture(image, g);
  const int cellPixels = g.cellWidth * g.cellHeight;
  for (uint32_t column = 0; column < 7; column++) {
    EXPECT_GT(picture.Count(column, ATTRIBUTE_ROW, DARK), cellPixels / 2) << "reverse, column " << column;
  }
  EXPECT_EQ(picture.Count(7, ATTRIBUTE_ROW, BLACK), cellPixels);
  for (uint32_t column = 8; column < 12; column++) {
    EXPECT_GT(picture.Count(column, ATTRIBUTE_ROW, WHITE), 0) << "bold, column " << column;
    EXPECT_EQ(picture.Count(column, ATTRIBUTE_ROW, GREY), 0) << "bold, column " << column;
  }
  for (uint32_t column = 13; column < 18; column++) {
    EXPECT_TRUE(picture.HasLine(column, ATTRIBUTE_ROW, GREY)) << "underlined, column " << column;
  }
  EXPECT_EQ(picture.Count(18, ATTRIBUTE_ROW, BLACK), cellPixels);

  // The capture file holds the line's output as it came.
  ASSERT_NO_FATAL_FAILURE(Exit());
  EXPECT_EQ(TempDir::Read(program_.File("TT0.LOG")), screenful);
}

TEST_F(CorvanSimConsole, KeysReachThePdp11AndAFullInputRingHoldsThemBack) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Cursor up (an extended key), a character, F1: the VT100's bytes.
  PostMessageA(window_, WM_KEYDOWN, VK_UP, KeyLParam(0x48, true));
  PostMessageA(window_, WM_CHAR, 'q', KeyLParam(0x10));
  PostMessageA(window_, WM_KEYDOWN, VK_F1, KeyLParam(0x3B));
  std::string input;
  EXPECT_TRUE(WaitFor([&] {
    input += TakeInput();
    return input.size() >= 7;
  }));
  EXPECT_EQ(input, "\x1b[Aq\x1bOP");

  // More keys than the ring holds: it fills, the rest wait in the program
  // until the PDP-11 takes some, and none is lost.
  std::string typed;
  for (int i = 0; i < 3 * RING_SIZE; i++) typed += static_cast<char>('!' + i % 90);
  for (char c : typed) PostMessageA(window_, WM_CHAR, static_cast<uint8_t>(c), KeyLParam(0x1E));
  ASSERT_TRUE(WaitFor([&] { return Waiting(Header(input_)) == RING_SIZE - 1u; })) << "the input ring never filled";
  std::string received;
  EXPECT_TRUE(WaitFor([&] {
    received += TakeInput();
    return received.size() >= typed.size();
  }));
  EXPECT_EQ(received, typed);
  ASSERT_NO_FATAL_FAILURE(Exit());
}

// Maximising a console from its system menu is the consoles' maximised
// state, which the program keeps with its frame's placement on the way out
// (the next start maximises the top console).
TEST_F(CorvanSimConsole, AConsoleMaximisedFromItsSystemMenuIsRememberedAtTheExit) {
  ASSERT_NO_FATAL_FAILURE(Start());
  PostMessageA(window_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return IsZoomed(window_) != 0; }));
  SaveScreenshot(frame_, "corvansim-console-maximised");
  ASSERT_NO_FATAL_FAILURE(Exit());
  const std::string window = RegistryText("Software\\Pellix Data\\Corvan\\" + program_.board(), "Window");
  ASSERT_FALSE(window.empty()) << "no Window value stored";
  int show = 0, maximised = 0;
  ASSERT_EQ(sscanf(window.c_str(), "%d %d", &show, &maximised), 2) << window;
  EXPECT_EQ(maximised, 1) << window;
}

}  // namespace
