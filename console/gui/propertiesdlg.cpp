// The Properties dialog: the options and the console font, applied at once
// by OK, Apply and Save Now, written to the registry by Save Now.
#include <windows.h>

#include <commdlg.h>

#include "console/gui/consolehost.h"
#include "console/gui/consolewindow.h"
#include "console/gui/dialoghelpers.h"
#include "console/gui/guiids.h"
#include "console/gui/guisettings.h"
#include "console/gui/properties.h"
#include "core/program/programstate.h"

namespace {

// The check boxes, by the option they show.
struct OptionBox {
  // A member pointer, so the same row serves to read the option and to write it.
  uint32_t GuiProperties::*option;
  int id;
};
// blinkMode and fontFace have no row, as radio buttons and a text control show them. ShowOptions,
// TakeAndApply and IsOptionControl walk this table, so one row connects a new check box to all
// three.
constexpr OptionBox kOptionBoxes[] = {
    {&GuiProperties::enableHaltRunButton, IDC_PROP_HALTRUN},
    {&GuiProperties::enableSwitchesEdit, IDC_PROP_SWITCHESEDIT},
    {&GuiProperties::beepOnBell, IDC_PROP_BEEPBELL},
    {&GuiProperties::beepOnError, IDC_PROP_BEEPERROR},
    {&GuiProperties::saveOnProgramExit, IDC_PROP_SAVEONEXIT},
    {&GuiProperties::promptBeforeShutdown, IDC_PROP_PROMPTSHUTDOWN},
    {&GuiProperties::shutdownWhileRunning, IDC_PROP_SHUTDOWNRUNNING},
    {&GuiProperties::boldFont, IDC_PROP_BOLD},
    {&GuiProperties::reverseVideo, IDC_PROP_REVERSE},
    {&GuiProperties::promptOnNtShutdown, IDC_PROP_PROMPTNTSHUTDOWN},
    {&GuiProperties::italicFont, IDC_PROP_ITALIC},
};
// The position is the blink mode itself: TakeAndApply stores the index of the checked button.
constexpr int kBlinkRadios[] = {IDC_PROP_BLINK_NEVER, IDC_PROP_BLINK_FOREGROUND, IDC_PROP_BLINK_ALWAYS};

void ShowOptions(HWND dialog) {
  uint32_t blink = gProperties.blinkMode;
  // Stored values can lie outside 0 to 2: 7 shows as Always and -1 as Never. The signed test has
  // to come first, because -1 read as unsigned is 0xFFFFFFFF and would pass for 2 or more.
  int radio = static_cast<int32_t>(blink) <= 0 ? 0 : blink >= 2 ? 2 : 1;
  // This clears the buttons whose ids lie between the two ends, so the three radio ids must fall
  // in that range and no other button's id may.
  CheckRadioButton(dialog, IDC_PROP_BLINK_NEVER, IDC_PROP_BLINK_ALWAYS, kBlinkRadios[radio]);
  for (const OptionBox& box : kOptionBoxes) {
    CheckDlgButton(dialog, box.id, PropertySet(gProperties.*box.option) ? BST_CHECKED : BST_UNCHECKED);
  }
  SetDlgItemTextA(dialog, IDC_PROP_FACE, gProperties.fontFace);
}

void EnableApplyAndSave(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, IDC_PROP_APPLY), TRUE);
  EnableWindow(GetDlgItem(dialog, IDC_PROP_SAVENOW), TRUE);
}

// Every control into the options, then into effect at once.
void TakeAndApply(HWND dialog) {
  for (int i = 0; i < 3; i++) {
    // With no radio button checked, blinkMode keeps its value.
    if (IsDlgButtonChecked(dialog, kBlinkRadios[i]) == BST_CHECKED) gProperties.blinkMode = static_cast<uint32_t>(i);
  }
  for (const OptionBox& box : kOptionBoxes) {
    // Brings the option to exactly 0 or 1: a stored 5 shows as checked and comes back as 1.
    gProperties.*box.option = IsDlgButtonChecked(dialog, box.id) == BST_CHECKED ? 1 : 0;
  }
  char face[FONT_FACE_SIZE];
  GetDlgItemTextA(dialog, IDC_PROP_FACE, face, sizeof face);
  SetFontFace(&gProperties, face);
  // gProperties has to be complete by now, because the console windows take their font and display
  // options from it.
  UpdateBlinkState();
  RecreateConsoleFonts();
  if (gProgram.frame) RealizeConsolePalette(gProgram.frame);
}

// A button that was just clicked has the focus, and a disabled control that kept it would leave
// the dialog without keyboard input. So OK becomes the default button and takes the focus.
void ReturnToOk(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, IDC_PROP_APPLY), FALSE);
  SendMessageA(dialog, DM_SETDEFID, IDC_PROP_OK, 0);
  // TRUE says that wParam is a window handle. Unlike a bare SetFocus, this message also keeps the
  // default button's border in step.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_PROP_OK)), TRUE);
}

// Starts from the dialog's controls and not from gProperties, so choices not yet applied carry
// over into the font picker. The result goes back to the controls alone and takes effect through
// TakeAndApply.
void ChooseConsoleFont(HWND dialog) {
  bool bold = IsDlgButtonChecked(dialog, IDC_PROP_BOLD) == BST_CHECKED;
  bool italic = IsDlgButtonChecked(dialog, IDC_PROP_ITALIC) == BST_CHECKED;
  LOGFONTA font{};
  font.lfHeight = 20;
  font.lfWidth = 10;
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = italic;
  font.lfCharSet = ANSI_CHARSET;
  font.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  GetDlgItemTextA(dialog, IDC_PROP_FACE, font.lfFaceName, sizeof font.lfFaceName);
  CHOOSEFONTA choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = dialog;
  choose.lpLogFont = &font;
  // CF_INITTOLOGFONTSTRUCT opens the picker on the values in font; the list is narrowed to
  // fixed-pitch TrueType fonts that are not vertical.
  choose.Flags = CF_SCREENFONTS | CF_TTONLY | CF_FIXEDPITCHONLY | CF_NOVERTFONTS | CF_NOSCRIPTSEL |
                 CF_INITTOLOGFONTSTRUCT;
  choose.nFontType = static_cast<WORD>((bold ? BOLD_FONTTYPE : REGULAR_FONTTYPE) | (italic ? ITALIC_FONTTYPE : 0));
  // After Cancel the controls keep what they showed and Apply stays as it was.
  if (!ChooseFontA(&choose)) return;
  // The size chosen is not used: the cells decide it.
  CheckDlgButton(dialog, IDC_PROP_BOLD, (choose.nFontType & BOLD_FONTTYPE) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_PROP_ITALIC, (choose.nFontType & ITALIC_FONTTYPE) ? BST_CHECKED : BST_UNCHECKED);
  char face[FONT_FACE_SIZE];
  lstrcpynA(face, font.lfFaceName, sizeof face);
  SetDlgItemTextA(dialog, IDC_PROP_FACE, face);
  // Setting controls from code sends no BN_CLICKED, so the change has to be announced here.
  EnableApplyAndSave(dialog);
}

bool IsOptionControl(int id) {
  for (int radio : kBlinkRadios) {
    if (radio == id) return true;
  }
  for (const OptionBox& box : kOptionBoxes) {
    if (box.id == id) return true;
  }
  return false;
}

}  // namespace

INT_PTR CALLBACK PropertiesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      ShowOptions(dialog);
      EnableWindow(GetDlgItem(dialog, IDC_PROP_APPLY), FALSE);
      CentreDialog(dialog);
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      // Push buttons send BN_CLICKED too; the id test lets them through to the switch below.
      if (HIWORD(wParam) == BN_CLICKED && IsOptionControl(id)) {
        EnableApplyAndSave(dialog);
        return TRUE;
      }
      switch (id) {
        case IDC_PROP_FONT: ChooseConsoleFont(dialog); break;
        case IDC_PROP_OK:
        // Enter arrives as IDOK when the dialog has no default button.
        case IDOK:
          TakeAndApply(dialog);
          EndDialog(dialog, 1);
          break;
        case IDC_PROP_APPLY:
          TakeAndApply(dialog);
          ReturnToOk(dialog);
          break;
        case IDC_PROP_SAVENOW:
          TakeAndApply(dialog);
          // Comes after TakeAndApply, so that what is written is what the controls show.
          SaveGuiSettings(false);
          ReturnToOk(dialog);
          // Follows ReturnToOk so that the focus has left the button before it is disabled. The
          // next change enables it again.
          EnableWindow(GetDlgItem(dialog, IDC_PROP_SAVENOW), FALSE);
          break;
        case IDC_PROP_CANCEL:
        // Closes without undoing anything: what Apply or Save Now put into force stays.
        case IDCANCEL: EndDialog(dialog, 0); break;
      }
      return TRUE;
    }
  }
  return FALSE;
}

void ShowPropertiesDialog(HWND owner) {
  DialogBoxParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_PROPERTIES), owner, PropertiesDlgProc, 0);
}
