/*
 * Turns unit states and typed text into the strings, enable flags and verdicts that the dialogs
 * show. The functions work on their arguments and constant tables and keep nothing between calls.
 * A mount goes through MountEnablingFor for what may be edited, then through CheckMountRequest,
 * which reads the size with ReadSizeText and bounds it with MountSizeLimit. Where text must be
 * measured or a path tested, the caller passes in a function to do it.
 */
#include "console/gui/unitforms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util/strings.h"

// Indexed by CHAR_KIND_PRINTERS and CHAR_KIND_CONSOLES, so the order of the two rows must follow
// those constants.
const CharKindTexts kCharKinds[2] = {
    {0x20, "Printer Unit Status", "Connect\nStatus", "Output\nFilename", "Connect/Disconnect Printer Unit",
     "Connected", "Disconnected", "Connec&t", "&Disconnect", "Printer Connect", "Printer Disconnect"},
    {0x40, "Console Unit Status", "Capture\nStatus", "Capture\nFilename", "Capture/End-Capture Console Data",
     "Captured", "Not Captured", "Cap&ture", "En&d Capture", "Console Capture", "Console EndCapture"},
};

const char* const kOpenModeLines[OPEN_MODE_LINE_COUNT] = {
    "Create (truncate existing file or create file)",
    "Truncate (truncate existing file; file must exist)",
    "New (create new file; file must not exist)",
    "Append (append to existing file or create file)",
    "Extend (extend existing file; file must exist)",
    "Write (write to existing file; file must exist)",
    "Overwrite (overwrite existing file or create file)",
};

// The sign carries the state: 1 gives Online, 0 Offline, and -1, which the list code presets
// before a query, Dismounted.
const char* OnlineText(int32_t online) {
  return online > 0 ? "Online" : online == 0 ? "Offline" : "Dismounted";
}

void FormatStorageLine(char* out, size_t size, const char* name, int nameLength, const char* keyword,
                       int32_t online, uint32_t writeProtect, const char* fileName) {
  snprintf(out, size, "%.*s\t%s\t%s\t%s\t%s", nameLength, name ? name : "", keyword ? keyword : "",
           OnlineText(online), writeProtect ? "Yes" : "No", fileName ? SkipDevicePrefix(fileName) : "");
}

void FormatCharLine(char* out, size_t size, const char* name, int nameLength, const char* keyword,
                    const char* status, const char* fileName) {
  snprintf(out, size, "%.*s\t%s\t%s\t%s", nameLength, name ? name : "", keyword ? keyword : "", status,
           fileName ? fileName : "");
}

// With a limit of 40 and characters 10 wide, 20 and 30 pass and 40 does not, so the result is 3.
// The first character is never measured and counts even when it is too wide.
int FitNameLength(const char* name, int limit, TextWidthFunction width, void* context) {
  if (!name || !*name) return 0;
  int length = static_cast<int>(strlen(name));
  int n = 1;
  while (n < length && width(context, name, n + 1) < limit) n++;
  return n;
}

uint32_t MountSizeLimit(bool tape, bool memory) {
  return tape ? TAPE_SIZE_LIMIT : memory ? MEMORY_DISK_SIZE_LIMIT : DISK_SIZE_LIMIT;
}

uint32_t ReadSizeText(const char* text) {
  while (*text == ' ') text++;
  // 64 bits hold any 32-bit value times ten plus a digit, so the test after each digit stops the
  // loop before the sum can wrap. 4294967296 is refused at its last digit, and 4294967295 comes
  // back equal to SIZE_UNREADABLE.
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFull) return SIZE_UNREADABLE;
  }
  // No digit was taken, as with an empty box or "-5".
  if (p == text) return SIZE_UNREADABLE;
  while (*p == ' ') p++;
  if (*p || value == 0) return SIZE_UNREADABLE;
  return static_cast<uint32_t>(value);
}

MountEnabling MountEnablingFor(const MountForm& f) {
  MountEnabling e{};
  const bool open = f.dismounted && !f.drive;
  e.file = e.browse = open;
  // RX50 Format on a disk locks the size choice, and the size box with it, while the file field
  // and Browse stay open.
  e.radios = open && !(f.rx50 && !f.tape);
  e.sizeBox = e.radios && f.sizeGiven;
  e.writeProtect = f.dismounted;
  e.writeback = !f.tape && f.dismounted && f.memory;
  e.rx50 = !f.tape && open;
  e.notify = f.tape;
  return e;
}

namespace {

bool Refuse(MountRefusal* refusal, MountField field, const char* text) {
  refusal->field = field;
  snprintf(refusal->text, sizeof refusal->text, "%s", text);
  return false;
}

bool RefuseSize(const MountForm& form, MountRefusal* refusal) {
  refusal->field = MOUNT_FIELD_SIZE;
  snprintf(refusal->text, sizeof refusal->text,
           "Illegal %s size.  The specified size must be a valid\ndecimal number between 1 and %lu.",
           form.tape ? "tape" : "disk", static_cast<unsigned long>(MountSizeLimit(form.tape, form.memory)));
  return false;
}

}  // namespace

bool CheckMountRequest(const MountForm& form, const MountRequest& request, uint32_t* size,
                       MountRefusal* refusal) {
  *size = 0;
  if (form.sizeGiven) *size = ReadSizeText(request.sizeText ? request.sizeText : "");
  const bool empty = !request.name || !*request.name;
  if (request.mountPressed && form.dismounted && !form.drive) {
    // A memory unit may go on without a file, but only with a given size and no Writeback. The
    // next two tests refuse the other cases.
    if (empty && !form.memory)
      return Refuse(refusal, MOUNT_FIELD_FILE, "Missing file name.  The name of\nan existing file must be given.");
    if (empty && !form.sizeGiven)
      return Refuse(refusal, MOUNT_FIELD_FILE,
                    "Missing file name.  The name of an existing container\n"
                    "file must be given when 'Size = Filesize' is specified.");
    if (empty && request.writeback)
      return Refuse(refusal, MOUNT_FIELD_FILE,
                    "Missing file name.  The name of an existing container\n"
                    "file must be given when 'Writeback' is specified.");
    // SIZE_UNREADABLE is above all three limits, so an unreadable size is refused here too.
    if (form.sizeGiven && (*size < 1 || *size > MountSizeLimit(form.tape, form.memory)))
      return RefuseSize(form, refusal);
  }
  // Reached by Close as well, and for a unit that is not dismounted. Here the size need only be
  // readable; the upper limit is not applied.
  if (form.sizeGiven && *size == SIZE_UNREADABLE && !form.drive) return RefuseSize(form, refusal);
  return true;
}

void SplitBrowseSeed(const char* text, bool (*isFolder)(const char* path), BrowseStart* start) {
  start->folder[0] = start->name[0] = 0;
  if (!text || !*text) return;
  char drive[3] = "";
  const char* rest = text;
  if (text[0] && text[1] == ':') {
    drive[0] = text[0];
    drive[1] = ':';
    drive[2] = 0;
    rest = text + 2;
  }
  const char* slash = nullptr;
  for (const char* p = rest; *p; p++) {
    if (*p == '\\' || *p == '/') slash = p;
  }
  // The slash stays with the folder: "C:\disks\a.dsk" splits into "C:", "\disks\" (length 7) and
  // "a.dsk".
  const size_t folderLength = slash ? static_cast<size_t>(slash - rest) + 1 : 0;
  const char* leaf = rest + folderLength;
  char folder[280];
  snprintf(folder, sizeof folder, "%s%.*s", (drive[0] && folderLength && rest[0] != '\\' && rest[0] != '/') ? "\\" : "",
           static_cast<int>(folderLength), rest);
  char whole[560];
  snprintf(whole, sizeof whole, "%s%s%s", drive, folder, leaf);
  // The whole text is tested first, so that an existing folder "C:\disks" is opened itself instead
  // of being proposed as a name in "C:\".
  if (isFolder(whole)) {
    CopyText(start->folder, sizeof start->folder, whole);
    return;
  }
  if (folder[0] == '\\' || folder[0] == '/') {
    snprintf(whole, sizeof whole, "%s%s", drive, folder);
    CopyText(start->folder, sizeof start->folder, whole);
    CopyText(start->name, sizeof start->name, leaf);
    return;
  }
  // A relative text such as "sub\a.dsk", or "C:a.dsk" with no folder part, goes whole into the
  // name and leaves the folder empty.
  CopyText(start->name, sizeof start->name, text);
}
