/*
 * Assembles a ';'-separated folder list and hands it to SearchFolderList, with NonEmptyFile as the
 * test for a candidate. DriveTypeSearchList fills the caller's buffer by repeated Append calls,
 * which need a terminated string there from the first copy on. FindDriveTypeFile owns the list
 * buffer and, when the search fails, writes a fallback path to the same output.
 */
#include "volmake/drivesearch.h"

#include <cstdio>
#include <cstring>

#include "core/platform/platform.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

namespace {

constexpr size_t VARIABLE_SIZE = 32768;

void Append(char* out, size_t size, const char* text) {
  size_t n = strlen(out);
  if (n < size) CopyText(out + n, size - n, text);
}

}  // namespace

void DriveTypeSearchList(const char* currentFolder, char* out, size_t size) {
  const char* program = gHost->ProgramPath();
  size_t folder = static_cast<size_t>(FileNamePart(program) - program);
  // The size passed is the folder's length plus one for the terminator, so the copy stops just
  // before the file name.
  CopyText(out, folder + 1 < size ? folder + 1 : size, program);
  Append(out, size, ";");
  Append(out, size, currentFolder);
  Append(out, size, ";..;");
  char* variable = static_cast<char*>(Allocate(VARIABLE_SIZE));
  gHost->GetEnv("CORVAN", variable, VARIABLE_SIZE);
  Append(out, size, variable);
  Append(out, size, ";");
  gHost->GetEnv("PATH", variable, VARIABLE_SIZE);
  Append(out, size, variable);
  FreeMemory(variable);
}

bool NonEmptyFile(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  // One byte decides it; a file that opens but gives no byte counts as empty too.
  bool some = fgetc(file) != EOF;
  fclose(file);
  return some;
}

bool FindDriveTypeFile(const char* currentFolder, char out[FILE_PATH_SIZE]) {
  // CORVAN and PATH may be long; the list holds both.
  const size_t size = 2 * VARIABLE_SIZE + 3 * FILE_PATH_SIZE;
  char* list = static_cast<char*>(Allocate(size));
  DriveTypeSearchList(currentFolder, list, size);
  bool found = SearchFolderList(list, DRIVE_TYPE_FILE, NonEmptyFile, out);
  FreeMemory(list);
  if (found) return true;
  const char* program = gHost->ProgramPath();
  size_t folder = static_cast<size_t>(FileNamePart(program) - program);
  CopyText(out, folder + 1 < FILE_PATH_SIZE ? folder + 1 : FILE_PATH_SIZE, program);
  Append(out, FILE_PATH_SIZE, DRIVE_TYPE_FILE);
  return false;
}
