// What the unit dialogs decide without a window: the texts of their two
// families, the lines of their lists, the mount dialog's enabling and the
// checks of what the operator typed, and where Browse starts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "console/gui/guitext.h"  // TrimBlanks

// The character dialogs' kinds (printers 0, consoles 1) and their texts.
constexpr uint32_t CHAR_KIND_PRINTERS = 0;
constexpr uint32_t CHAR_KIND_CONSOLES = 1;
struct CharKindTexts {
  uint32_t classBit;         // the units a list of this kind takes
  const char* listTitle;
  const char* statusHeader;  // header 1407
  const char* fileHeader;    // header 1408
  const char* changeTitle;
  const char* connected;
  const char* notConnected;
  const char* connectButton;     // while not connected
  const char* disconnectButton;  // while connected
  const char* errorNotConnected; // error caption when the state reached is 0
  const char* errorConnected;    // ... and when it is 1
};
extern const CharKindTexts kCharKinds[2];

// The mode combo's lines, in open-mode order.
constexpr uint32_t OPEN_MODE_LINE_COUNT = 7;
extern const char* const kOpenModeLines[OPEN_MODE_LINE_COUNT];

// "Online", "Offline" or "Dismounted".
const char* OnlineText(int32_t online);

// A list line: the name's first nameLength characters, the type keyword,
// then the columns of the family, tab-separated. A storage line's file
// name loses a leading "\\.\". Null texts count as empty.
void FormatStorageLine(char* out, size_t size, const char* name, int nameLength, const char* keyword,
                       int32_t online, uint32_t writeProtect, const char* fileName);
void FormatCharLine(char* out, size_t size, const char* name, int nameLength, const char* keyword,
                    const char* status, const char* fileName);

// The longest prefix of the name, at least one character, whose width
// (measured by width(context, text, n)) stays below limit; 0 for an empty
// name.
using TextWidthFunction = int (*)(void* context, const char* text, int n);
int FitNameLength(const char* name, int limit, TextWidthFunction width, void* context);

// Size limits of the mount dialogs: KB for tapes, blocks for disks.
constexpr uint32_t TAPE_SIZE_LIMIT = 0x3FFFFF;
constexpr uint32_t MEMORY_DISK_SIZE_LIMIT = 0x7FFFFF;
constexpr uint32_t DISK_SIZE_LIMIT = 0xFFFFFFFE;
constexpr uint32_t RX50_BLOCKS = 800;
uint32_t MountSizeLimit(bool tape, bool memory);

// The size box read as an unsigned decimal (blanks around it allowed);
// 0xFFFFFFFF when it does not read as one or reads 0.
constexpr uint32_t SIZE_UNREADABLE = 0xFFFFFFFF;
uint32_t ReadSizeText(const char* text);

// What the mount dialog knows of its unit and form.
struct MountForm {
  bool tape, memory, drive;  // from the class bits at opening
  bool dismounted;
  bool sizeGiven;            // the size radio is set
  bool rx50;                 // RX50 Format is checked (disks)
};

struct MountEnabling {
  bool file, browse, radios, sizeBox, writeProtect, writeback, rx50, notify;
};
MountEnabling MountEnablingFor(const MountForm& form);

// The mount dialog's fields at Mount/Dismount or Close.
struct MountRequest {
  bool mountPressed;   // Mount/Dismount, not Close
  bool writeback;      // Writeback is checked
  const char* name;    // trimmed
  const char* sizeText;
};
enum MountField { MOUNT_FIELD_NONE, MOUNT_FIELD_FILE, MOUNT_FIELD_SIZE };
struct MountRefusal {
  MountField field;  // where the focus goes
  char text[256];
};
// True with the size to pass to ChangeStatus; false with the refusal. A
// size that does not read is refused wherever one is given, so that it is
// never passed on.
bool CheckMountRequest(const MountForm& form, const MountRequest& request, uint32_t* size,
                       MountRefusal* refusal);

// Where Browse starts from the File box's text. isFolder tells whether a
// path names an existing folder.
struct BrowseStart {
  char folder[260];  // empty: the family's remembered folder
  char name[260];    // proposed name, may be empty
};
void SplitBrowseSeed(const char* text, bool (*isFolder)(const char* path), BrowseStart* start);
