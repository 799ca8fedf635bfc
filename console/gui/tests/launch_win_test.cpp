// The configuration editor and the user's manual: the programs started for
// the user, one at a time each, a second request bringing the first to the
// front.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/editor.h"
#include "console/gui/manual.h"
#include "console/gui/tests/guitestsupport.h"
#include "core/config/settings.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "testsupport/testing.h"

namespace {

std::string FakeViewer() { return std::string(getenv("CORVAN_BIN_DIR")) + "\\..\\tests\\fakeviewer.exe"; }

// The fake viewer's top-level window, once it shows (minimised).
HWND WaitForViewer() {
  for (int i = 0; i < 3000; i++) {
    HWND window = FindWindowA("FakeViewer", "Fake Viewer");
    if (window && IsWindowVisible(window)) return window;
    Sleep(10);
  }
  return nullptr;
}

std::string Lines(const std::string& path) { return TempDir::Read(path); }

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.File("viewer.log");
    SetEnvironmentVariableA("CORVAN_FAKE_VIEWER_LOG", log_.c_str());
  }
  // Ends the running fake viewer and waits until its waiter saw it end.
  void CloseViewer(bool (*running)()) {
    HWND window = FindWindowA("FakeViewer", "Fake Viewer");
    if (window) PostMessageA(window, WM_CLOSE, 0, 0);
    for (int i = 0; i < 1000 && running(); i++) Sleep(10);
    EXPECT_FALSE(running());
  }
  TempDir dir_;
  std::string log_;
  GuiTestThread gui_;
};

bool ManualViewerRunning() {
  // While the viewer runs the manual counts as found whatever the registry says.
  return FindWindowA("FakeViewer", "Fake Viewer") != nullptr;
}

}  // namespace

TEST_F(Launch, OneEditorWithFileLineAndColumnThenBroughtToTheFront) {
  std::string format = "\"" + FakeViewer() + "\" %s /L:%d /C:%d";
  FreeMemory(gSettings.editCommand);
  gSettings.editCommand = DuplicateString(format.c_str());
  gui_.Run([] { EditConfiguration("C:\\My Lab\\LAB.CNF", 12, 5); });
  HWND viewer = WaitForViewer();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(EditorRunning());
  EXPECT_TRUE(IsIconic(viewer));
  gui_.Run([] { EditConfiguration("C:\\My Lab\\LAB.CNF", 0, 0); });
  EXPECT_FALSE(IsIconic(viewer));  // restored, and nothing else started
  EXPECT_EQ(Lines(log_), "\"C:\\My Lab\\LAB.CNF\" /L:12 /C:5\n");
  CloseViewer(EditorRunning);
  FreeMemory(gSettings.editCommand);
  gSettings.editCommand = nullptr;
}

TEST_F(Launch, AFormatWithOtherConversionsStartsNothing) {
  std::string format = "\"" + FakeViewer() + "\" %d %s";
  FreeMemory(gSettings.editCommand);
  gSettings.editCommand = DuplicateString(format.c_str());
  gui_.Post([] { EditConfiguration("LAB.CNF", 1, 1); });
  HWND box = WaitForWindow(gui_.threadId(), "Corvan/NT");
  ASSERT_TRUE(box);
  EXPECT_NE(ItemText(box, 0xFFFF).find(format), std::string::npos);
  PressButton(box, IDOK);
  gui_.Drain();
  EXPECT_FALSE(EditorRunning());
  EXPECT_EQ(Lines(log_), "");
  FreeMemory(gSettings.editCommand);
  gSettings.editCommand = nullptr;
}

TEST_F(Launch, ManualThroughTheDocAssociation) {
  // This test's own classes in place of HKEY_CLASSES_ROOT.
  std::string root = "Software\\Pellix Data\\Corvan\\GuiClasses" + std::to_string(GetCurrentProcessId());
  HKEY classes;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, classes), ERROR_SUCCESS);
  std::string manual = dir_.Write("USERMAN.DOC", "manual");
  SetEnvironmentVariableA("CORVAN", dir_.path().c_str());
  SetSearchVariable("CORVAN");

  EXPECT_EQ(FindUserManual(), 0);  // no .doc association

  HKEY key;
  RegCreateKeyExA(classes, ".doc", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("TestDoc"), 8);
  RegCloseKey(key);
  std::string command = "\"" + FakeViewer() + "\"";  // no %1: the quoted path is appended
  RegCreateKeyExA(classes, "TestDoc\\Shell\\Open\\Command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>(command.size() + 1));
  RegCloseKey(key);
  EXPECT_EQ(FindUserManual(), 1);

  gui_.Run([] { ViewUserManual(); });
  HWND viewer = WaitForViewer();
  ASSERT_TRUE(viewer);
  gui_.Run([] { ViewUserManual(); });
  EXPECT_FALSE(IsIconic(viewer));
  char found[FILE_PATH_SIZE];
  FindFile("USERMAN.DOC", found);
  EXPECT_EQ(Lines(log_), "\"" + std::string(found) + "\"\n");
  CloseViewer(ManualViewerRunning);

  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(classes);
  RegDeleteTreeA(HKEY_CURRENT_USER, root.c_str());
}
