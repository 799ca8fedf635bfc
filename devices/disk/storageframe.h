// What the disk and tape types tell the frame window: a unit's status
// changed, a tape was rewound or unloaded, and a write-back failure at exit.
// The frame registers its window at start-up; tests put recording
// operations in place of the Win32 ones.
#pragma once
#include <cstdint>

struct Unit;

// The frame's user messages of the block devices, posted with
// PostOwnMessage: the frame reads the unit only from a message it takes.
constexpr uint32_t WM_TAPEDISMOUNT_OFFSET = 6;  // WM_USER + 6: wParam ask, lParam unit
constexpr uint32_t WM_UNITSTATUS_OFFSET = 7;    // WM_USER + 7: lParam unit

struct StorageFrameOps {
  void (*UnitStatusChanged)(Unit* unit);
  void (*TapeDismounted)(uint32_t ask, Unit* unit);
  // A task-modal message box with an exclamation icon.
  void (*ShowExitFailure)(const char* text, const char* title);
};

// The frame window (an HWND) the Win32 operations post to; null: nothing is
// posted and failures are shown without an owner.
void StorageSetFrameWindow(void* frameWindow);

extern const StorageFrameOps* gStorageFrame;
extern const StorageFrameOps kStorageFrame;  // the Win32 operations
