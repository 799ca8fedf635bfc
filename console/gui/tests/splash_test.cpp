// The splash window: its picture file checked before use, the built-in
// bitmap without one, nothing when quiet, and two seconds on the screen.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console/gui/guiids.h"
#include "console/gui/splash.h"
#include "console/gui/tests/guitestsupport.h"
#include "core/config/settings.h"
#include "core/platform/platform.h"
#include "testsupport/testing.h"

namespace {

// A BMP file: width x height pixels of bitCount bits, colours in its table.
std::string Bmp(int32_t width, int32_t height, uint16_t bitCount, uint32_t colours, uint32_t infoSize = 40) {
  // Rows are padded to a multiple of four bytes: 8 pixels of 24 bits are 192 bits, (192 + 31) / 32
  // is 6, and 6 * 4 gives 24 bytes.
  uint32_t row = (static_cast<uint32_t>(width) * bitCount + 31) / 32 * 4;
  // A negative height marks a picture stored from the top row down. The sizes need its absolute
  // value, while the header keeps the sign.
  uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  // The pixels follow the 14-byte file header, the info header and four bytes for each colour: 14
  // + 40 + 16 * 4 = 118 for 16 colours.
  uint32_t bits = 14 + infoSize + colours * 4;
  // The buffer is filled with 0x40, not zero, so header fields that must be zero are written one
  // by one below. The last of them ends at byte 53, so a picture with the 12-byte info header
  // needs enough pixels to reach that far.
  std::vector<uint8_t> b(bits + row * rows, 0x40);
  // BMP numbers are stored with the lowest byte first, whatever the host's order.
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(6, 0);
  put32(10, bits);
  put32(14, infoSize);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[27] = 0;
  b[28] = static_cast<uint8_t>(bitCount);
  b[29] = 0;
  put32(30, 0);
  put32(34, 0);
  put32(46, colours);  // colours used
  put32(50, 0);
  return std::string(b.begin(), b.end());
}

// The host's clock and sleep, made visible.
struct FakeClock {
  // The host table holds plain function pointers, which carry no object, so the clock's state has
  // to be static.
  static uint32_t now;
  static uint32_t slept;
  static uint32_t Tick() { return now; }
  // Sleeping moves the clock on as well, so a wait measured by TickMs ends without real time
  // passing.
  static void Sleep(uint32_t ms) {
    slept += ms;
    now += ms;
  }
  FakeClock() {
    // The other entries keep the real host's functions; two are replaced.
    table_ = *gHost;
    table_.TickMs = Tick;
    table_.SleepMs = Sleep;
    saved_ = gHost;
    // gHost now points into this object, so the object must stay in place until its destructor
    // puts the old table back.
    gHost = &table_;
    now = 1000;
    slept = 0;
  }
  ~FakeClock() { gHost = saved_; }
  HostPlatform table_;
  const HostPlatform* saved_;
};
uint32_t FakeClock::now;
uint32_t FakeClock::slept;

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The GUI thread, the folder and the fake clock live for one test. TearDown closes the splash
// while the fake clock is still in force, so its two seconds cost no real time.
class Splash : public ::testing::Test {
 protected:
  void SetUp() override {
    // The splash shows once in a program's life; without the reset, the tests after the first
    // would get no window.
    SplashReset();
    gSettings.quietMode = 0;
    gSettings.splashBorder = 1;
    gSettings.splashGraphic = nullptr;
    gui_.Run([] {
      WNDCLASSA splash{};
      splash.style = CS_HREDRAW | CS_VREDRAW;
      splash.lpfnWndProc = SplashWndProc;
      splash.hInstance = GetModuleHandleA(nullptr);
      splash.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      splash.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
      splash.lpszClassName = SPLASH_CLASS;
      // Registering the same class again in this process fails without harm, and the result is not
      // looked at.
      RegisterClassA(&splash);
    });
  }
  void TearDown() override {
    gui_.Run([] { CloseSplash(); });
    // The pointer leads to a string local to the test, which is gone by now.
    gSettings.splashGraphic = nullptr;
  }
  GuiTestThread gui_;
  TempDir dir_;
  FakeClock clock_;
};

}  // namespace

TEST(SplashPicture, FaultsEndWithTheirMessageAndTheFileName) {
  TempDir dir;
  // An info header of 12 bytes is the old core format, which is refused though the file is
  // otherwise complete.
  std::string core = dir.Write("core.bmp", Bmp(8, 8, 24, 0, 12));
  // These few bytes have the right signature but end inside the 14-byte file header.
  std::string shortFile = dir.Write("short.bmp", "BM\x10\x00\x00\x00");
  // Long enough for both headers, so the missing "BM" is what gets it refused.
  std::string notBmp = dir.Write("not.bmp", std::string(64, 'x'));
  std::string cut = Bmp(8, 8, 24, 0);
  cut.resize(cut.size() - 10);  // the header promises ten more bytes
  std::string cutFile = dir.Write("cut.bmp", cut);
  std::string missing = dir.File("missing.bmp");
  struct Case {
    std::string path;
    std::string firstLine;
  } cases[] = {
      {core, "Unsupported BMP graphic format"},
      {shortFile, "File read error"},
      {notBmp, "Invalid BMP graphic file"},
      {cutFile, "File read error"},
  };
  for (const Case& c : cases) {
    SplashPicture picture;
    char message[1024];
    EXPECT_FALSE(LoadSplashPicture(c.path.c_str(), &picture, message, sizeof message));
    EXPECT_EQ(std::string(message), c.firstLine + "\n" + c.path);
    // A failed load leaves no handle or buffer behind, so the caller has nothing to free.
    EXPECT_EQ(picture.file, nullptr);
    EXPECT_EQ(picture.buffer, nullptr);
  }
  SplashPicture picture;
  char message[1024];
  EXPECT_FALSE(LoadSplashPicture(missing.c_str(), &picture, message, sizeof message));
  std::string text = message;
  // The first line comes from the system and depends on its language, so the test checks just that
  // it is not empty and that the file name follows.
  EXPECT_NE(text.find("\n" + missing), std::string::npos);
  EXPECT_GT(text.find('\n'), 0u);  // the system's text first
}

TEST(SplashPicture, PaletteOnlyForPicturesWithColours) {
  TempDir dir;
  std::string trueColour = dir.Write("24.bmp", Bmp(40, -20, 24, 0));
  std::string paletted = dir.Write("8.bmp", Bmp(40, 20, 8, 256));
  SplashPicture picture;
  char message[1024];
  ASSERT_TRUE(LoadSplashPicture(trueColour.c_str(), &picture, message, sizeof message)) << message;
  EXPECT_EQ(picture.palette, nullptr);
  // The file says -20 for rows stored from the top; the layout gives the size as a positive 20.
  EXPECT_EQ(picture.layout.height, 20);
  FreeSplashPicture(&picture);
  ASSERT_TRUE(LoadSplashPicture(paletted.c_str(), &picture, message, sizeof message)) << message;
  EXPECT_NE(picture.palette, nullptr);
  EXPECT_NE(picture.file, nullptr);  // kept open while the window lives
  FreeSplashPicture(&picture);
}

TEST_F(Splash, APictureFileSizesTheWindowWithItsBorder) {
  std::string path = dir_.Write("splash.bmp", Bmp(200, 100, 8, 16));
  // The setting borrows the string, so path has to live as long as the setting is in use.
  gSettings.splashGraphic = const_cast<char*>(path.c_str());
  gui_.Run([] { ShowSplash(); });
  HWND window = SplashWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(ClassOf(window), SPLASH_CLASS);
  RECT r;
  GetWindowRect(window, &r);
  // SetUp turned the border on, which adds one dialog frame at either side: with a 3-pixel frame
  // the window is 206 wide.
  EXPECT_EQ(r.right - r.left, 200 + 2 * GetSystemMetrics(SM_CXDLGFRAME));
  EXPECT_EQ(r.bottom - r.top, 100 + 2 * GetSystemMetrics(SM_CYDLGFRAME));
  SaveScreenshot(window, "splash-picture");
}

TEST_F(Splash, WithoutAPictureTheBuiltInBitmapShows) {
  gui_.Run([] { ShowSplash(); });
  HWND window = SplashWindow();
  ASSERT_TRUE(window);
  // This is the system's dialog class: the built-in picture comes in a dialog, not in a
  // SPLASH_CLASS window.
  EXPECT_EQ(ClassOf(window), "#32770");
  EXPECT_TRUE(GetDlgItem(window, IDC_SPLASH_PICTURE));
  SaveScreenshot(window, "splash-built-in");
}

TEST_F(Splash, ShownAndClosedByTheGuiThreadForAnyCaller) {
  std::thread([] { ShowSplash(); }).join();
  HWND window = SplashWindow();
  ASSERT_TRUE(window);
  // A window belongs to the thread that creates it, and no other thread can destroy it, so both
  // calls have to be carried over to the GUI thread.
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), gui_.threadId());
  std::thread([] { CloseSplash(); }).join();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Splash, QuietShowsNothing) {
  gSettings.quietMode = 1;
  gui_.Run([] { ShowSplash(); });
  EXPECT_EQ(SplashWindow(), nullptr);
}

TEST_F(Splash, StaysTwoSecondsAndOnlyOnce) {
  gui_.Run([] { ShowSplash(); });
  ASSERT_TRUE(SplashWindow());
  FakeClock::now += 300;  // a fatal exit 300 ms later
  gui_.Run([] { CloseSplash(); });
  // Shown at 1000 and closed at 1300, the splash still owes 2000 - 300 = 1700 ms.
  EXPECT_EQ(FakeClock::slept, 1700u);
  EXPECT_EQ(SplashWindow(), nullptr);
  gui_.Run([] { ShowSplash(); });  // done: never again
  EXPECT_EQ(SplashWindow(), nullptr);
}
