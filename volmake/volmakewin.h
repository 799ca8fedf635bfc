// volmake's windows: the main window and its three size forms, and the
// state they share for the run.
#pragma once
#include <windows.h>

#include <vector>

#include "core/util/filesearch.h"
#include "volmake/drivetypes.h"
#include "volmake/sizes.h"

constexpr char VOLMAKE_TITLE[] = "Volume Image Maker";
constexpr char VOLMAKE_MAIN_CLASS[] = "VolmakeMain";
constexpr char DEFAULT_IMAGE_NAME[] = "image.du0";

struct VolmakeState {
  HINSTANCE instance;
  HWND main;
  HWND bytes, geometry, driveTypes;  // created at first use, then hidden
  SharedSizes sizes;
  BytesForm bytesForm;
  GeometryForm geometryForm;
  char startFolder[FILE_PATH_SIZE];
  char defaultStartFolder[FILE_PATH_SIZE];
  bool saveOnExit;
  bool defaultStartup;
  bool secondary;  // another copy was running at start
  std::vector<DriveTypeEntry> driveTypeList;
  char driveTypeFile[FILE_PATH_SIZE];
};

extern VolmakeState gVolmake;

// The main window (a dialog of class VolmakeMain); null when it cannot be
// made.
HWND CreateMainWindow(HINSTANCE instance, int show);
// The main window's size text and Build command follow the shared size.
void SetImageSize(uint64_t value);

// The size form kept in *form, made from its template on first use, with
// the program's icon in its caption as the main window has it (a dialog of
// its own shows the system's default icon). Null when it cannot be made.
HWND SizeForm(HWND* form, int templateId, DLGPROC procedure);

// A size form takes the main window's place while the main window is
// hidden and disabled; giving it back hides and disables the form.
void OpenSizeForm(HWND form);
void CloseSizeForm(HWND form);

void OpenBytesForm();
void OpenGeometryForm();
void OpenDriveTypeForm();

// A form's Accept button and menu entry, enabled together.
void EnableFormAccept(HWND form, bool enabled);
// Sets a control's text unless it already is that text (which would raise
// a change notice for nothing).
void SetControlText(HWND dialog, int id, const char* text);
