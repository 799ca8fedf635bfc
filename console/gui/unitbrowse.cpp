// Browse of the unit dialogs. Each family remembers the folder of its last
// chosen file (at first "Images" below the current folder). The open-file
// dialog is given its starting folder and leaves the process's current
// folder alone: request threads and the debugger resolve relative names
// against it while the dialog is open.
#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "console/gui/filedialog.h"
#include "console/gui/unitdlgstate.h"
#include "console/gui/unitforms.h"
#include "core/util/strings.h"

namespace {

char gFolders[3][MAX_PATH] = {"Images", "Images", "Images"};

const char kDiskFilter[] =
    "Disk Container Files|*.DB?;*.DD?;*.DK?;*.DL?;*.DM?;*.DR?;*.DS?;*.DT?;*.DU?;*.DX?;*.DY?;*.EM?|"
    "All Files|*.*|ML11|*.EM?|RA60,RA70,RA80,RA81,RA82,RA90|*.DU?|RC25|*.DU?|"
    "RD31,RD32,RD51,RD52,RD53,RD54|*.DU?|RK05,RK05F|*.DK?|RK06,RK07|*.DM?|RL01,RL02|*.DL?|"
    "RM02,RM03,RM05,RM80|*.DR?|RP02,RPR02,RP03|*.DP?|RP04,RP05,RP06|*.DB?|RS03,RS04|*.DS?|"
    "RX01|*.DX?|RX02|*.DY?|RX33,RX50|*.DU?|TU56|*.DT?|TU58|*.DD?";
const char kTapeFilter[] = "Tape Container Files|*.TAP";
const char kOutputFilter[] = "Character Device Output Files (*.txt)|*.TXT|All Files (*.*)|*.*";

struct FamilyFiles {
  const char* filter;
  const char* title;
  DWORD flags;
};
const FamilyFiles kFamilies[] = {
    {kDiskFilter, "Disk Container Files", OFN_FILEMUSTEXIST},
    {kTapeFilter, "Tape Container Files", 0},
    {kOutputFilter, "Character Device Output Files (*.txt)", 0},
};

// The remembered folder of the family being browsed, the base of relative
// names.
const char* gBase = "";

// The path made absolute against the family's folder.
void Resolve(const char* path, char* out, size_t size) {
  const bool absolute = path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':');
  char joined[2 * MAX_PATH];
  if (absolute) snprintf(joined, sizeof joined, "%s", path);
  else snprintf(joined, sizeof joined, "%s\\%s", gBase, path);
  if (!GetFullPathNameA(joined, static_cast<DWORD>(size), out, nullptr)) CopyText(out, size, joined);
}

bool IsFolder(const char* path) {
  char full[MAX_PATH];
  Resolve(path, full, sizeof full);
  DWORD attributes = GetFileAttributesA(full);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void BrowseForFile(HWND dialog, int editId, BrowseFamily family) {
  char base[MAX_PATH];
  if (!GetFullPathNameA(gFolders[family], sizeof base, base, nullptr)) CopyText(base, sizeof base, gFolders[family]);
  gBase = base;
  char text[MAX_PATH];
  GetDlgItemTextA(dialog, editId, text, sizeof text);
  TrimBlanks(text);
  BrowseStart start;
  SplitBrowseSeed(text, IsFolder, &start);
  char folder[MAX_PATH];
  if (start.folder[0]) Resolve(start.folder, folder, sizeof folder);
  else CopyText(folder, sizeof folder, base);
  const FamilyFiles& files = kFamilies[family];
  FileDialogRequest request{dialog, false, files.filter, nullptr, files.title,
                            OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | files.flags, folder};
  char name[MAX_PATH];
  CopyText(name, sizeof name, start.name);
  if (!AskFileName(request, name, sizeof name)) return;
  TrimBlanks(name);
  if (family == BROWSE_TAPES && name[0]) {
    char replaced[MAX_PATH];
    ReplaceExtension(replaced, sizeof replaced, name, "TAP");
    CopyText(name, sizeof name, replaced);
  }
  SetDlgItemTextA(dialog, editId, name);
  // The chosen file's folder is where the family's next Browse starts.
  char full[MAX_PATH];
  Resolve(name, full, sizeof full);
  char* slash = strrchr(full, '\\');
  if (slash) {
    slash[slash == full + 2 && full[1] == ':' ? 1 : 0] = 0;  // a drive's root keeps its backslash
    CopyText(gFolders[family], sizeof gFolders[family], full);
  }
}
