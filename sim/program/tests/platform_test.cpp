// On anything but Windows NT 4.0 or later the program shows the platform
// message and ends with code 0, having created nothing. Wine reports the
// version set for a program's name in its registry, so the test runs a
// copy under a name of its own.
#include <gtest/gtest.h>

#include <string>

#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

namespace {

class AppVersion {
 public:
  AppVersion(const std::string& program, const char* version)
      : key_("Software\\Wine\\AppDefaults\\" + program) {
    HKEY key;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), strlen(version) + 1);
    RegCloseKey(key);
  }
  ~AppVersion() { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }  // with the start's window setting

 private:
  std::string key_;
};

}  // namespace

TEST(Platform, OlderOrOtherWindowsGetsThePlatformMessageAndExitCodeZero) {
  for (const char* version : {"win98", "nt351"}) {
    SCOPED_TRACE(version);
    SimProgram program;
    std::string name = "CVNPLATFORM" + std::to_string(GetCurrentProcessId()) + version + ".exe";
    ASSERT_TRUE(CopyFileA(BinPath("CORVANSIM.exe").c_str(), program.File(name).c_str(), FALSE));
    AppVersion appVersion(name, version);
    ASSERT_TRUE(program.StartWith(program.File(name), "/C:NONE.CNF"));
    HWND box = WaitForWindow(program.run().processId(), "#32770", "Corvan/NT", HANG_WAIT_MS);
    ASSERT_NE(box, nullptr);
    std::vector<std::string> texts = ChildTexts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Fatal error: Must run Windows NT version 4.00 or later"),
              texts.end());
    for (HWND window : ProcessWindows(program.run().processId())) EXPECT_NE(WindowClass(window), "CorvanFrame");
    ASSERT_TRUE(PressButton(box, "OK"));
    EXPECT_EQ(program.ExitCode(), 0u);
    EXPECT_FALSE(program.Exists(name.substr(0, name.size() - 4) + ".TMP"));
  }
}
