/*
 * Decides what boardinfo prints, writing to whatever stream the caller passes and touching neither
 * registry nor devices. The arguments are checked first, and a nonzero result means the program
 * should end with it. IsBoardGroup then picks services from raw registry bytes, and PrintBoard
 * turns one record into text, choosing the layout by the record's kind.
 */
#include "tools/boardinfo/boardinfocore.h"

#include <cstring>

#include "core/config/cmdline.h"

namespace {

void PrintHelp(FILE* out) {
  static const char* const kHelp[] = {
      "\nCommand line: boardinfo [Commands]\n",
      "\n",
      "Commands:  /H = Print this help text and exit\n",
      "\n",
  };
  for (const char* line : kHelp) fputs(line, out);
}

// The letter and value are read before ReleaseSwitch, and the result is kept in a local for that
// reason. A switch with a value attached, such as "/Hurry", is not help.
bool IsHelp(const char* argument) {
  CommandSwitch sw;
  bool help = ParseSwitch(argument, &sw, false) && sw.letter == 'H' && !sw.value;
  ReleaseSwitch(&sw);
  return help;
}

// ISA boards: the three lines that kinds 1 to 4 share.
void PrintIsaFields(FILE* out, const BoardInfo* info) {
  fprintf(out, "\tI/O addr.  = %04hX\n", info->ioAddress);
  fprintf(out, "\tUMR addr.  = %04hX\n", info->umrAddress);
  fprintf(out, "\tInterrupt  = %hu\n", info->interrupt);
}

// PCI boards: bus (the UMR field), slot (the I/O field), interrupt.
void PrintPciFields(FILE* out, const BoardInfo* info) {
  fprintf(out, "\tPCI Bus    = %hu\n", info->umrAddress);
  fprintf(out, "\tPCI Slot   = %hu\n", info->ioAddress);
  fprintf(out, "\tInterrupt  = %hu\n", info->interrupt);
}

}  // namespace

int CheckBoardInfoArguments(int count, const char* const* arguments, FILE* out) {
  // The body returns on its first pass, so the first argument alone decides: "/H /X" prints just
  // the help, without an error.
  for (int i = 1; i < count; i++) {
    if (!IsHelp(arguments[i])) {
      fputs("Error -- ", out);
      fprintf(out, "Invalid option: %s", arguments[i]);
      fputs("\n", out);
    }
    PrintHelp(out);
    return -1;
  }
  return 0;
}

bool IsBoardGroup(const char* value, size_t bytes) {
  // The length is tested first, so memcmp never reads past a shorter value. Both sizes count the
  // NUL, 14 bytes in all.
  return bytes == sizeof BOARD_GROUP && memcmp(value, BOARD_GROUP, sizeof BOARD_GROUP) == 0;
}

void PrintBoard(FILE* out, const char* name, const BoardInfo* info) {
  unsigned type = info->boardType;
  switch (info->kind) {
    case 1:
      fprintf(out, "\n%s = Corvan (DCJ11)\n", name);
      PrintIsaFields(out, info);
      fprintf(out, "\tBoard Type = %06X\n", type);
      break;
    case 2:
    case 3:
    case 4:
      fprintf(out, "\n%s = Corvan/ISA\n", name);
      PrintIsaFields(out, info);
      // The width is a minimum, so a larger value is shown in full: 0x30102 prints as 30102.
      fprintf(out, "\tBoard Type = %02X\n", type);
      break;
    case 5:
    case 6:
    case 7:
    case 8:
      fprintf(out, "\n%s = Corvan/PCI\n", name);
      PrintPciFields(out, info);
      // The type field holds two numbers for these kinds: 0x00020007 prints as type 2 and revision
      // 7.
      fprintf(out, "\tBoard Type = %hu\n", static_cast<unsigned short>(type >> 16));
      fprintf(out, "\tBoard Rev. = %hu\n", static_cast<unsigned short>(type & 0xFFFF));
      fprintf(out, "\tSerial No. = %08X\n", static_cast<unsigned>(info->serialNumber));
      fprintf(out, "\tFeatures   = %04hX\n", static_cast<unsigned short>(info->features & 0xFFFF));
      break;
    case 9:
      fprintf(out, "\n%s = Corvan/PCI (Uninitialized)\n", name);
      PrintPciFields(out, info);
      break;
    default:
      fprintf(out, "\n%s = Corvan (Board type unknown)\n", name);
      break;
  }
}
