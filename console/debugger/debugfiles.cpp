// The debugger's named origins, download and reload of J11 memory, console
// window switching and the help pager.
#include <cstdio>
#include <cstring>

#include "console/debugger/debuggerstate.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

namespace {

constexpr size_t NAME_LINE_SIZE = 260;
constexpr size_t DOWNLOAD_PIECE = 260;
constexpr size_t TEXT_LINE_SIZE = 256;
constexpr uint16_t CR = 13, CTRL_C = 3;

// A list node; the node and its name are separate allocations, both owned by the list and both
// freed on removal.
struct Origin {
  char* name;
  uint32_t value;
  Origin* next;
};
Origin* gOrigins;

// Returns the pointer that leads to the matching node, or the null pointer at the end of the list.
// The caller can unlink or append by writing through it, with no special case for the head. Letter
// case is ignored.
Origin** FindSlot(const char* name) {
  Origin** slot = &gOrigins;
  while (*slot && CompareNoCase((*slot)->name, name) != 0) slot = &(*slot)->next;
  return slot;
}

void ListOrigins() {
  DebugPrintf("%11s %s\n", "Origin", "Name");
  for (const Origin* o = gOrigins; o; o = o->next) DebugPrintf("%11lo %s\n", static_cast<unsigned long>(o->value), o->name);
}

// An empty line cancels. A leading '-' removes the named origin and ignores the value; another
// name is added or, if it exists, gets the new value.
void NameOrigin(uint32_t value) {
  DebugPrintf("Enter name for origin %lo ", static_cast<unsigned long>(value));
  char line[NAME_LINE_SIZE];
  if (gDebugger.host->readLine(line, sizeof line) == 0) return;
  if (line[0] == '-') {
    const char* name = line + 1;
    if (!*name) {
      DebugPrintf("You must give an origin to remove");
      return;
    }
    Origin** slot = FindSlot(name);
    if (!*slot) {
      DebugPrintf("%s is not an origin and can't be removed", name);
      return;
    }
    // The node is kept aside and unlinked before it is freed, as its next pointer is still needed.
    Origin* gone = *slot;
    *slot = gone->next;
    FreeMemory(gone->name);
    FreeMemory(gone);
    return;
  }
  Origin** slot = FindSlot(line);
  // New names go to the end, so the list shows them in the order they were added. A known name
  // keeps its first spelling.
  if (!*slot) {
    Origin* made = static_cast<Origin*>(Allocate(sizeof(Origin)));
    made->name = DuplicateString(line);
    made->next = nullptr;
    *slot = made;
  }
  (*slot)->value = value;
}

// Tries the name as typed, then with the extension PDP. Binary mode keeps the bytes unchanged; the
// caller closes the file.
FILE* OpenDownload(const char* name) {
  FILE* file = fopen(name, "rb");
  if (file) return file;
  char other[FILE_PATH_SIZE];
  ReplaceExtension(other, sizeof other, name, "PDP");
  return fopen(other, "rb");
}

}  // namespace

bool FindOrigin(const char* name, uint32_t* value) {
  Origin* found = *FindSlot(name);
  if (!found) return false;
  *value = found->value;
  return true;
}

void OriginCommand(MemoryMonitor* m) {
  if (m->valueCount) NameOrigin(m->values[0]);
  else ListOrigins();
}

void DownloadCommand(MemoryMonitor* m) {
  const DebuggerHost* host = gDebugger.host;
  uint32_t address = m->valueCount ? m->values[0] : 0;
  DebugPrintf("\nEnter download filename: ");
  char name[NAME_LINE_SIZE];
  if (host->readLine(name, sizeof name) == 0) return;
  FILE* file = OpenDownload(name);
  if (!file) {
    DebugPrintf("File open error\n");
    return;
  }
  // The whole file must fit in J11 memory before anything is cleared or written.
  long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  // The address is compared first so that the subtraction cannot wrap below zero. With 1000 bytes
  // of memory and address 900, a file of 200 is refused because just 100 remain. A failed seek or
  // tell gives a negative size and ends here too.
  if (size < 0 || address > host->j11MemoryBytes || static_cast<unsigned long>(size) > host->j11MemoryBytes - address) {
    fclose(file);
    DebugPrintf("File does not fit in J11 memory\n");
    return;
  }
  // Measuring the size left the position at the end of the file.
  rewind(file);
  // Comes after the last refusal, so a download that is turned down keeps the user's breakpoints
  // and watches.
  ClearBreakpointsAndWatches();
  uint8_t piece[DOWNLOAD_PIECE];
  size_t count;
  while ((count = fread(piece, 1, sizeof piece, file)) > 0) {
    host->writeJ11(address, piece, static_cast<uint32_t>(count));
    address += static_cast<uint32_t>(count);
  }
  fclose(file);
}

void ReloadCommand(MemoryMonitor*) {
  const DebuggerHost* host = gDebugger.host;
  // Null means success; otherwise the text is an allocation that has to be freed here. On an error
  // the J11 is not halted and breakpoints and watches stay.
  char* error = host->reloadImage();
  if (error) {
    DebugPrintf("\n%s", error);
    FreeMemory(error);
    return;
  }
  host->postCpuHalt(0);
  ClearBreakpointsAndWatches();
  // Reset before the boot is posted, so that the halt which follows the boot cannot be lost.
  host->access.resetHalted();
  host->postCpuBoot();
  host->access.waitHalted();
  DebuggerAfterHalt();
  ShowRegisters();
}

void ConsoleCommand(MemoryMonitor* m) {
  gDebugger.host->selectConsole(static_cast<uint16_t>(m->valueCount ? m->values[0] : 0));
}

void HelpCommand(MemoryMonitor*) { ShowTextFile("cvthelp.txt"); }

void ShowTextFile(const char* name) {
  const DebuggerHost* host = gDebugger.host;
  char path[FILE_PATH_SIZE];
  FindFile(name, path);
  FILE* file = fopen(path, "r");
  if (!file) {
    DebugPrintf("Unable to open help file: %s\n", path);
    return;
  }
  // One column is left free so that the padded prompt does not wrap to the next row.
  int width = static_cast<int>(host->consoleColumns) - 1;
  uint32_t counter = 1;
  char line[TEXT_LINE_SIZE];
  while (fgets(line, sizeof line, file)) {
    // Counting from 1 leaves the last row for the prompt: on 25 rows, 24 lines are printed and the
    // counter reaches 25. A line longer than the buffer arrives in pieces, each counted as a line.
    if (counter >= host->consoleRows) {
      DebugPrintf("%*s", width, "More - Press Enter");
      for (uint16_t key = 0; key != CR && key != CTRL_C;) key = host->getKey();
      // Blanks out the prompt and returns to the left edge, where the next line of text begins.
      DebugPrintf("\r%*s\r", width, "");
      counter = 1;
    }
    DebugPrintf("%s", line);
    counter++;
  }
  fclose(file);
}
