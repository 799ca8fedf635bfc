// The two size forms: a total in one of six units ("Total Byte Selection")
// and a geometry with its sector size ("Heads Sectors and Cylinders"). The
// arithmetic is the model's (sizes.h); here the controls follow it.
#include <windows.h>

#include <cstdio>

#include "core/util/strings.h"
#include "volmake/resource.h"
#include "volmake/volmakewin.h"

namespace {

// Each form's controls mirror a model in gVolmake: an edit or click goes into the model first, and
// the total, the scroll bars and Accept are then set from it. Opening a form refreshes its model
// from the shared sizes, fills the controls and then shows the window in place of the main one.
// Accept copies the model to the shared sizes and returns to the main window; Cancel returns
// without touching them. Text set by a fill raises the same notices as typing, so the fill
// functions hold this flag up while they write.
bool gFilling;  // controls being set from the model: their notices are not edits

// Text and Accept come from one reading of the count, so they cannot disagree. A count that gives
// no positive number shows "N/A" and disables Accept.
void ShowBytesTotal(HWND dialog) {
  FormTotal total = BytesFormTotal(gVolmake.bytesForm);
  SetControlText(dialog, IDC_TOTALBYTES, total.text);
  EnableFormAccept(dialog, total.acceptEnabled);
}

void FillBytesForm(HWND dialog) {
  const BytesForm& form = gVolmake.bytesForm;
  gFilling = true;
  // The buttons' ids run in the order of the model's values, so an index added to the first id
  // picks the button: unit 3 is 1213 in the group 1210 to 1215.
  CheckRadioButton(dialog, IDC_UNIT0, IDC_UNIT0 + SIZE_UNIT_COUNT - 1, IDC_UNIT0 + static_cast<int>(form.unit));
  CheckRadioButton(dialog, IDC_BLOCKSIZE0, IDC_BLOCKSIZE0 + BLOCK_SIZE_COUNT - 1,
                   IDC_BLOCKSIZE0 + BlockSizeIndex(form.sectorBytes));
  for (int k = 0; k < BLOCK_SIZE_COUNT; k++) {
    EnableWindow(GetDlgItem(dialog, IDC_BLOCKSIZE0 + k), BytesFormBlockSizesEnabled(form));
  }
  // This group ends at BAD_RK07, while the geometry form's runs on to BAD_RM80. BytesFormActivate
  // keeps the old choice when the shared type lies past this end.
  CheckRadioButton(dialog, IDC_BAD0, IDC_BAD0 + BAD_RK07, IDC_BAD0 + static_cast<int>(form.badOption));
  SetControlText(dialog, IDC_COUNT, form.count);
  // Lowered before the total is shown, which reads the model and not the controls.
  gFilling = false;
  ShowBytesTotal(dialog);
}

void FocusCount(HWND dialog) {
  // WM_NEXTDLGCTL, unlike SetFocus, also keeps the default button right and selects the text,
  // ready to be typed over. A hidden form is skipped, so OpenBytesForm calls this after showing
  // it.
  if (IsWindowVisible(dialog)) SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_COUNT)), TRUE);
}

void AcceptBytes(HWND dialog) {
  // Enter arrives as IDOK even when the Accept button is disabled, so the total has to be tested
  // here too.
  if (!BytesFormTotal(gVolmake.bytesForm).acceptEnabled) return;
  BytesFormAccept(gVolmake.bytesForm, &gVolmake.sizes);
  // BytesFormAccept has already stored the size; this call brings the main window's text and Build
  // controls up to date.
  SetImageSize(gVolmake.sizes.imageSize);
  CloseSizeForm(dialog);
}

// A field takes no more than the form reads of it: typed past its buffer,
// its end was dropped unseen.
void LimitField(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, FIELD_TEXT_SIZE - 1, 0); }

INT_PTR CALLBACK BytesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    LimitField(dialog, IDC_COUNT);
    return TRUE;
  }
  if (message == WM_CLOSE) {
    CloseSizeForm(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam), code = HIWORD(wParam);
  BytesForm* form = &gVolmake.bytesForm;
  if (id == IDC_COUNT && code == EN_CHANGE && !gFilling) {
    // Just the total is refreshed after this, so the text being typed and its caret are left
    // alone.
    GetDlgItemTextA(dialog, IDC_COUNT, form->count, sizeof form->count);
    ShowBytesTotal(dialog);
  } else if (code == BN_CLICKED && id >= IDC_UNIT0 && id < IDC_UNIT0 + SIZE_UNIT_COUNT && !gFilling) {
    // The total is kept and the count rewritten for the new unit: 1536 bytes become "1.5" in units
    // of 1024. The form is refilled to show that count.
    BytesFormChooseUnit(form, static_cast<uint32_t>(id - IDC_UNIT0));
    FillBytesForm(dialog);
    FocusCount(dialog);
  } else if (code == BN_CLICKED && id >= IDC_BLOCKSIZE0 && id < IDC_BLOCKSIZE0 + BLOCK_SIZE_COUNT && !gFilling) {
    // In blocks the count changes to keep the total, so 8 blocks of 512 become 4 of 1024.
    BytesFormChooseBlockSize(form, id - IDC_BLOCKSIZE0);
    FillBytesForm(dialog);
    FocusCount(dialog);
  } else if (code == BN_CLICKED && id >= IDC_BAD0 && id <= IDC_BAD0 + static_cast<int>(BAD_RK07)) {
    // The bad-sector type has no part in the total, so nothing is shown anew.
    form->badOption = static_cast<uint32_t>(id - IDC_BAD0);
  } else if (id == IDC_TOTALBYTES && code == STN_CLICKED) {
    FocusCount(dialog);
  } else if (id == IDC_ACCEPT || id == IDOK) {
    AcceptBytes(dialog);
  } else if (id == IDCANCEL) {
    // The shared sizes stay as they were, but the form's own count and unit are kept for its next
    // opening.
    CloseSizeForm(dialog);
  }
  return TRUE;
}

void ShowGeometryTotal(HWND dialog) {
  GeometryTotal total = GeometryFormTotal(gVolmake.geometryForm);
  SetControlText(dialog, IDC_GEOMETRYSIZE, total.total.text);
  EnableFormAccept(dialog, total.total.acceptEnabled);
  for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) {
    // A field that is 0 or no number leaves its bar as it was, so a half-typed field does not make
    // the bar jump.
    if (!total.scrollSet[i]) continue;
    HWND bar = GetDlgItem(dialog, IDC_SCROLL0 + i);
    // A value beyond the bar's range disables the bar and does not move it; the field itself may
    // still hold that larger number.
    if (total.scrollEnabled[i]) SetScrollPos(bar, SB_CTL, static_cast<int>(total.scrollValue[i]), TRUE);
    EnableWindow(bar, total.scrollEnabled[i]);
  }
}

void FillGeometryForm(HWND dialog) {
  const GeometryForm& form = gVolmake.geometryForm;
  gFilling = true;
  for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) SetControlText(dialog, IDC_FIELD0 + i, form.fields[i]);
  CheckRadioButton(dialog, IDC_BLOCKSIZE0, IDC_BLOCKSIZE0 + BLOCK_SIZE_COUNT - 1,
                   IDC_BLOCKSIZE0 + BlockSizeIndex(form.sectorBytes));
  CheckRadioButton(dialog, IDC_BAD0, IDC_BAD0 + BAD_RM80, IDC_BAD0 + static_cast<int>(form.badOption));
  gFilling = false;
  ShowGeometryTotal(dialog);
}

void ScrollField(HWND dialog, HWND bar, int request) {
  int i = GetDlgCtrlID(bar) - IDC_SCROLL0;
  // Ignores scroll messages from anything but the form's three bars, so that i can index the step
  // table.
  if (i < 0 || i >= GEOMETRY_FIELD_COUNT) return;
  // Asks the bar itself, because the message carries just 16 bits of the thumb position.
  SCROLLINFO info{sizeof info, SIF_ALL};
  GetScrollInfo(bar, SB_CTL, &info);
  int step = static_cast<int>(GEOMETRY_SCROLL_STEP[i]), position = info.nPos;
  switch (LOWORD(request)) {
    case SB_LINELEFT: position -= 1; break;
    case SB_LINERIGHT: position += 1; break;
    case SB_PAGELEFT: position -= step; break;
    case SB_PAGERIGHT: position += step; break;
    case SB_LEFT: position = info.nMin; break;
    case SB_RIGHT: position = info.nMax; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    // Other requests, such as the end of a scroll, change nothing.
    default: return;
  }
  // A step may pass either end: at position 0 a page left gives a negative number, brought back to
  // nMin here.
  if (position < info.nMin) position = info.nMin;
  if (position > info.nMax) position = info.nMax;
  SetScrollPos(bar, SB_CTL, position, TRUE);
  char text[16];
  snprintf(text, sizeof text, "%d", position);
  SetDlgItemTextA(dialog, IDC_FIELD0 + i, text);  // its change notice recomputes the total
}

void AcceptGeometry(HWND dialog) {
  if (!GeometryFormTotal(gVolmake.geometryForm).total.acceptEnabled) return;
  // Also sets the bytes form to the same size in blocks: 10 heads, 10 sectors and 10 cylinders of
  // 512 bytes make 512000 bytes, or 1000 blocks.
  GeometryFormAccept(gVolmake.geometryForm, &gVolmake.sizes, &gVolmake.bytesForm);
  SetImageSize(gVolmake.sizes.imageSize);
  CloseSizeForm(dialog);
}

INT_PTR CALLBACK GeometryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) {
        // The ranges must be set before ShowGeometryTotal moves a bar, as Windows keeps a position
        // within its range.
        SetScrollRange(GetDlgItem(dialog, IDC_SCROLL0 + i), SB_CTL, 0, static_cast<int>(GEOMETRY_SCROLL_MAX[i]), FALSE);
        LimitField(dialog, IDC_FIELD0 + i);
      }
      return TRUE;
    case WM_HSCROLL:
      ScrollField(dialog, reinterpret_cast<HWND>(lParam), static_cast<int>(wParam));
      return TRUE;
    case WM_CLOSE:
      CloseSizeForm(dialog);
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  int id = LOWORD(wParam), code = HIWORD(wParam);
  GeometryForm* form = &gVolmake.geometryForm;
  if (id >= IDC_FIELD0 && id < IDC_FIELD0 + GEOMETRY_FIELD_COUNT && code == EN_CHANGE && !gFilling) {
    GetDlgItemTextA(dialog, id, form->fields[id - IDC_FIELD0], FIELD_TEXT_SIZE);
    ShowGeometryTotal(dialog);
  } else if (code == BN_CLICKED && id >= IDC_BLOCKSIZE0 && id < IDC_BLOCKSIZE0 + BLOCK_SIZE_COUNT) {
    // The fields keep their numbers and the total changes with the sector size, the opposite of
    // the bytes form.
    GeometryFormChooseBlockSize(form, id - IDC_BLOCKSIZE0);
    ShowGeometryTotal(dialog);
  } else if (code == BN_CLICKED && id >= IDC_BAD0 && id <= IDC_BAD0 + static_cast<int>(BAD_RM80)) {
    form->badOption = static_cast<uint32_t>(id - IDC_BAD0);
  } else if (id == IDC_GEOMETRYSIZE && code == STN_CLICKED) {
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_FIELD0)), TRUE);
  } else if (id == IDC_ACCEPT || id == IDOK) {
    AcceptGeometry(dialog);
  } else if (id == IDCANCEL) {
    CloseSizeForm(dialog);
  }
  return TRUE;
}

}  // namespace

void OpenBytesForm() {
  HWND dialog = SizeForm(&gVolmake.bytes, IDD_BYTES, BytesProc);
  if (!dialog) return;
  // The model takes over the shared sector size before the controls are filled, and the form is
  // filled before it is shown. If the form could not be created, the main window has not been
  // hidden and stays usable.
  BytesFormActivate(&gVolmake.bytesForm, gVolmake.sizes);
  FillBytesForm(dialog);
  OpenSizeForm(dialog);
  FocusCount(dialog);
}

void OpenGeometryForm() {
  HWND dialog = SizeForm(&gVolmake.geometry, IDD_GEOMETRY, GeometryProc);
  if (!dialog) return;
  // Takes the sector size and bad-sector type from the shared sizes; heads, sectors and cylinders
  // remain as last typed or loaded from the settings.
  GeometryFormActivate(&gVolmake.geometryForm, gVolmake.sizes);
  FillGeometryForm(dialog);
  OpenSizeForm(dialog);
}
