/*
 * Starts the configuration editor and keeps track of it in one record, which every call shares.
 * EditConfiguration first tries to raise the editor already started; otherwise it formats the
 * command and launches it, passing WaitForEditor along to wait for that program.
 */
#include "console/gui/editor.h"

#include <windows.h>

#include <cstdio>

#include "console/gui/dialogs.h"
#include "console/gui/editcommand.h"
#include "console/gui/launch.h"
#include "core/config/settings.h"
#include "core/program/programstate.h"
#include "core/util/memory.h"

namespace {

LaunchedProgram gEditor;

DWORD WINAPI WaitForEditor(void* editor) { return WaitForLaunchedProgram(static_cast<LaunchedProgram*>(editor)); }

}  // namespace

void EditConfiguration(const char* file, uint32_t line, uint32_t column) {
  if (RaiseLaunchedProgram(&gEditor)) return;
  if (!gSettings.editCommand) gSettings.editCommand = DuplicateString(DEFAULT_EDIT_COMMAND);
  char* command = FormatEditCommand(gSettings.editCommand, file, line, column);
  if (!command) {
    char text[512];
    // The doubled percent signs print as a plain "%s"; a long setting is cut to fit the buffer.
    snprintf(text, sizeof text, "Invalid EditCommand: %s\nOnly %%s (the file) and then two integers (line and column) may be used.",
             gSettings.editCommand);
    MessageBoxA(GetActiveWindow(), text, MESSAGE_BOX_TITLE, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  StartLaunchedProgram(&gEditor, command, WaitForEditor);
  FreeMemory(command);
}

bool EditorRunning() { return gEditor.running; }
