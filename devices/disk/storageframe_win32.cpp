/*
 * Passes device events to the frame window: unit changes are posted with the unit's pointer
 * itself, while an exit failure holds its caller until the box is answered.
 */
#include <windows.h>

#include "core/program/ownmessages.h"
#include "devices/disk/storageframe.h"

namespace {

HWND gFrame;

void PostUnitStatus(Unit* unit) {
  if (gFrame) PostOwnMessage(gFrame, WM_USER + WM_UNITSTATUS_OFFSET, 0, reinterpret_cast<LPARAM>(unit));
}

void PostTapeDismount(uint32_t ask, Unit* unit) {
  if (gFrame) PostOwnMessage(gFrame, WM_USER + WM_TAPEDISMOUNT_OFFSET, ask, reinterpret_cast<LPARAM>(unit));
}

void ShowFailure(const char* text, const char* title) {
  // With no owner window, MB_TASKMODAL still disables the thread's top-level windows while the box
  // is open.
  MessageBoxA(gFrame, text, title, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

}  // namespace

void StorageSetFrameWindow(void* frameWindow) { gFrame = static_cast<HWND>(frameWindow); }

const StorageFrameOps kStorageFrame = {PostUnitStatus, PostTapeDismount, ShowFailure};
const StorageFrameOps* gStorageFrame = &kStorageFrame;
