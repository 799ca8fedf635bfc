/*
 * Writes the board's J11 and X86 memories to image files chosen in a save dialog that is extended
 * with two block counts. DumpMemoryImages shows the dialog; its hook fills in the counts and, when
 * the user confirms, checks them and stores them in gDump. Only after the dialog has closed does
 * DumpMemoryImages split the chosen name into gDump and call DumpOne for each memory with a
 * nonzero count. A failure text travels back up as an allocated string, which is shown with the
 * offer to retry.
 */
#include "console/gui/memdump.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "console/gui/dialoghelpers.h"
#include "console/gui/dumpnames.h"
#include "console/gui/guiids.h"
#include "core/board/boardaddress.h"
#include "core/board/memoryfiles.h"
#include "core/bringup/identity.h"
#include "core/program/programstate.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

namespace {

constexpr char DUMP_TITLE[] = "Dump Memory Image(s)";
// Pairs of description and pattern; the literal's own terminator supplies the second NUL that ends
// the list.
constexpr char DUMP_FILTERS[] =
    "Memory Image Files (*.m11;*.m86)\0*.m11;*.m86\0"
    "PDP-11 Memory Image Files (*.m11)\0*.m11\0"
    "80X86 Memory Image Files (*.m86)\0*.m86\0";
constexpr BoardAddress J11_MEMORY = 0x400000;
constexpr BoardAddress X86_MEMORY = 0;
constexpr uint32_t BLOCK = 1024;

// Kept for the run: the next dump proposes what the last one used.
struct DumpState {
  char folder[DUMP_PATH_SIZE];
  char baseName[DUMP_PATH_SIZE];
  // Counts of 1KB blocks. DUMP_ALL_BLOCKS stands for the whole memory until ShowCounts puts the
  // real maximum in its place.
  uint16_t j11Blocks;
  uint16_t x86Blocks;
};
DumpState gDump = {"", "Corvan.", DUMP_ALL_BLOCKS, DUMP_ALL_BLOCKS};

// One memory and its controls in template 900.
struct DumpMemory {
  const char* name;  // in the messages
  int label, edit;
  uint16_t* blocks;
  // A function rather than a number, so that the size is read from gBoardIdentity when it is
  // needed and not when this table is set up.
  uint16_t (*maximum)();
};
uint16_t J11Maximum() { return gBoardIdentity.j11MemoryKb; }
uint16_t X86Maximum() { return gBoardIdentity.x86MemoryKb; }
const DumpMemory kMemories[] = {
    {"J11", IDC_DUMP_J11_LABEL, IDC_DUMP_J11_COUNT, &gDump.j11Blocks, J11Maximum},
    {"X86", IDC_DUMP_X86_LABEL, IDC_DUMP_X86_COUNT, &gDump.x86Blocks, X86Maximum},
};

void ShowCounts(HWND hook) {
  for (const DumpMemory& m : kMemories) {
    // Only the DUMP_ALL_BLOCKS mark is replaced; a count from an earlier dump is shown again as it
    // was.
    if (*m.blocks >= DUMP_ALL_BLOCKS) *m.blocks = m.maximum();
    char label[32];
    snprintf(label, sizeof label, "(0-%d):", m.maximum());
    SetDlgItemTextA(hook, m.label, label);
    SetDlgItemInt(hook, m.edit, *m.blocks, FALSE);
  }
}

int Warn(HWND hook, const char* text, UINT type) {
  // The hook window is a child of the save dialog, so the message takes its owner and title from
  // the parent.
  HWND dialog = GetParent(hook);
  char title[128];
  GetWindowTextA(dialog, title, sizeof title);
  return MessageBoxA(dialog, text, title, type);
}

void FocusEdit(HWND hook, int id) { SetFocus(GetDlgItem(hook, id)); }

// The checks of a confirmed name; false keeps the save dialog open.
bool AcceptChoice(HWND hook, const char* name) {
  char text[DUMP_PATH_SIZE + 256];
  if (IsInvalidDumpName(name)) {
    snprintf(text, sizeof text, "%s\nThe above file name is invalid.", name);
    Warn(hook, text, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // Held locally until every check has passed, so a refused choice leaves the counts in gDump
  // unchanged.
  uint32_t counts[2];
  for (int i = 0; i < 2; i++) {
    const DumpMemory& m = kMemories[i];
    char field[32];
    GetDlgItemTextA(hook, m.edit, field, sizeof field);
    if (!ParseBlockCount(field, &counts[i])) {
      snprintf(text, sizeof text, "The specified number of 1KB %s memory blocks to dump is illegal.", m.name);
      Warn(hook, text, MB_OK | MB_ICONEXCLAMATION);
      FocusEdit(hook, m.edit);
      return false;
    }
    if (counts[i] > m.maximum()) {
      snprintf(text, sizeof text,
               "The specified number of 1KB %s memory blocks to dump (%lu) is too large.\n\nPress OK to use the "
               "largest legal value; press CANCEL to edit the value.",
               m.name, static_cast<unsigned long>(counts[i]));
      if (Warn(hook, text, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONEXCLAMATION) != IDOK) {
        FocusEdit(hook, m.edit);
        return false;
      }
      // With a maximum of 4096, an entry of 5000 becomes 4096 here, and the field is changed to
      // match.
      counts[i] = m.maximum();
      SetDlgItemInt(hook, m.edit, counts[i], FALSE);
    }
  }
  // Accepting two zeros closes the dialog as a success, and DumpMemoryImages then skips both
  // files.
  if (counts[0] == 0 && counts[1] == 0 &&
      Warn(hook,
           "Both specified dump sizes are zero, indicating\nthat neither dump file should be created.\n\nPress OK to "
           "terminate without creating either\ndump file; press CANCEL to edit the value(s).",
           MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    FocusEdit(hook, IDC_DUMP_J11_COUNT);
    return false;
  }
  // The casts lose nothing, since each count is now at most a 16-bit maximum.
  gDump.j11Blocks = static_cast<uint16_t>(counts[0]);
  gDump.x86Blocks = static_cast<uint16_t>(counts[1]);
  return true;
}

// One image file under a progress box; null on success, else the failure
// text (freed by the caller).
char* DumpOne(HWND frame, const char* kind, const char* extension, BoardAddress address, uint16_t blocks) {
  char name[DUMP_NAME_SIZE];
  if (!DumpFileName(gDump.folder, gDump.baseName, extension, name, sizeof name)) {
    char text[DUMP_NAME_SIZE + 16];
    snprintf(text, sizeof text, "Can't open %s\n", name);
    // An allocated copy, because the caller frees every failure text with FreeMemory and the local
    // buffer ends with this call.
    return DuplicateString(text);
  }
  HWND progress =
      CreateDialogParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_PROGRESS), frame, CentredDlgProc, 0);
  // The box is only for show: when it cannot be created, the dump goes ahead without it.
  if (progress) {
    char text[DUMP_PATH_SIZE + 128];
    snprintf(text, sizeof text, "Dumping %d 1KB blocks to %s memory image file:\n%s", blocks, kind, name);
    SetDlgItemTextA(progress, IDC_PROGRESS_TEXT, text);
    ShowWindow(progress, SW_SHOW);
    // Paints the box now, since the save below runs on this thread and no paint message is
    // dispatched from here before it.
    UpdateWindow(progress);
  }
  HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  // Widened before multiplying: 512 blocks are 524288 bytes, and even 65535 blocks stay within 32
  // bits.
  char* failure = SaveBoardMemory(name, address, static_cast<uint32_t>(blocks) * BLOCK, false);
  SetCursor(old);
  if (progress) DestroyWindow(progress);
  return failure;
}

}  // namespace

// The hook belongs to the child dialog made from template 900, so the save dialog itself is its
// parent.
UINT_PTR CALLBACK DumpOptionsHookProc(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ShowCounts(hook);
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  const OFNOTIFYA* notify = reinterpret_cast<const OFNOTIFYA*>(lParam);
  if (notify->hdr.code == CDN_INITDONE) {
    // Sent once the dialog has finished arranging its controls, so its final size is known for
    // centring.
    CentreDialog(GetParent(hook));
  } else if (notify->hdr.code == CDN_FILEOK) {
    if (!AcceptChoice(hook, notify->lpOFN->lpstrFile)) {
      // A nonzero message result together with the TRUE return tells the save dialog to stay open.
      SetWindowLongPtrA(hook, DWLP_MSGRESULT, 1);
      return TRUE;
    }
  }
  return FALSE;
}

void DumpMemoryImages(HWND frame) {
  // Each pass is a complete attempt: retrying after a failure shows the dialog again with the last
  // folder, name and counts, and writes every selected image anew, including one that had
  // succeeded.
  for (;;) {
    char name[DUMP_PATH_SIZE];
    // The dialog overwrites this buffer with the full path, so it gets a copy and gDump keeps its
    // values on a cancel.
    CopyText(name, sizeof name, gDump.baseName);
    OPENFILENAMEA choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = frame;
    choose.hInstance = gProgram.instance;
    choose.lpstrFilter = DUMP_FILTERS;
    choose.nFilterIndex = 1;
    choose.lpstrFile = name;
    choose.nMaxFile = sizeof name;
    choose.lpstrInitialDir = gDump.folder[0] ? gDump.folder : nullptr;
    choose.lpstrTitle = DUMP_TITLE;
    choose.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                   OFN_NOTESTFILECREATE | OFN_NOCHANGEDIR;
    choose.lpfnHook = DumpOptionsHookProc;
    choose.lpTemplateName = MAKEINTRESOURCEA(IDD_DUMPOPTIONS);
    if (!GetSaveFileNameA(&choose)) return;
    // The folder and base name must be stored before DumpOne, which builds both file names from
    // them.
    SplitDumpName(name, gDump.folder, gDump.baseName);

    char* failure = nullptr;
    if (gDump.j11Blocks) failure = DumpOne(frame, "PDP-11", "m11", J11_MEMORY, gDump.j11Blocks);
    // Skipped when the first image failed, so at most one failure text is held and freed.
    if (!failure && gDump.x86Blocks) failure = DumpOne(frame, "80X86", "m86", X86_MEMORY, gDump.x86Blocks);
    if (!failure) return;
    int answer = MessageBoxA(frame, failure, DUMP_TITLE, MB_RETRYCANCEL | MB_ICONERROR);
    FreeMemory(failure);
    if (answer != IDRETRY) return;
  }
}
