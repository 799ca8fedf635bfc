/*
 * Finds files by building candidate paths and asking gHost whether each exists. SearchFolderList
 * joins a name to the folders of a list, SearchList feeds it an environment variable's value, and
 * FindFile and OpenFileAlongPath each apply such searches in their own order. The search
 * variable's name and the buffer behind FindFileStatic are shared, so a later call replaces what
 * an earlier one left.
 */
#include "core/util/filesearch.h"

#include <cctype>
#include <cstring>

#include "core/platform/platform.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

namespace {

char gSearchVariable[32] = "CORVAN";
char gStaticResult[FILE_PATH_SIZE];

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Searches the folders of the variable's ';' list.
bool SearchList(const char* name, const char* variable, char out[FILE_PATH_SIZE]) {
  static const size_t kListSize = 32768;
  char* list = static_cast<char*>(Allocate(kListSize));
  bool found = gHost->GetEnv(variable, list, kListSize) && SearchFolderList(list, name, gHost->FileExists, out);
  FreeMemory(list);
  return found;
}

}  // namespace

const char* FileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++) {
    // "c:dir/x.y" moves the start past ':' and then past '/', leaving "x.y"; a path ending in a
    // separator gives an empty name.
    if (IsSeparator(*p) || *p == ':') name = p + 1;
  }
  return name;
}

bool SearchFolderList(const char* list, const char* name, bool (*usable)(const char* path),
                      char out[FILE_PATH_SIZE]) {
  size_t nameLength = strlen(name);
  for (const char* entry = list; *entry;) {
    const char* end = FindCharOrEnd(entry, ';');
    size_t n = static_cast<size_t>(end - entry);
    bool needSeparator = n > 0 && !IsSeparator(entry[n - 1]) && entry[n - 1] != ':';
    // The strict comparison keeps a byte for the null: "C:\A" with "X.CNF" takes 4 + 1 + 5
    // characters and then the terminator.
    if (n > 0 && n + needSeparator + nameLength < FILE_PATH_SIZE) {
      char path[FILE_PATH_SIZE];
      memcpy(path, entry, n);
      if (needSeparator) path[n++] = '\\';
      memcpy(path + n, name, nameLength + 1);
      if (usable(path)) {
        // Only a hit writes to out, so a failed search leaves the caller's buffer as it was.
        memcpy(out, path, strlen(path) + 1);
        return true;
      }
    }
    entry = *end ? end + 1 : end;
  }
  return false;
}

void SetSearchVariable(const char* name) { CopyText(gSearchVariable, sizeof gSearchVariable, name); }

void SearchDirList(const char* name, const char* variable, char out[FILE_PATH_SIZE]) {
  // There is no return value: FindFile reads an empty out as a miss and moves on to its next
  // place.
  out[0] = 0;
  if (gHost->FileExists(name)) {
    CopyText(out, FILE_PATH_SIZE, name);
    UpperCase(out);
    return;
  }
  if (strchr(name, ':') || strchr(name, '\\')) return;
  if (SearchList(name, variable, out)) UpperCase(out);
}

char* FindFile(const char* name, char out[FILE_PATH_SIZE]) {
  const char* base = FileNamePart(name);
  if (base == name) {
    const char* program = gHost->ProgramPath();
    // The length includes the final separator, so the name can be appended directly.
    size_t folder = static_cast<size_t>(FileNamePart(program) - program);
    if (folder + strlen(name) < FILE_PATH_SIZE) {
      memcpy(out, program, folder);
      strcpy(out + folder, name);
      if (gHost->FileExists(out)) return out;
    }
  }
  if (gHost->FileExists(name)) {
    CopyText(out, FILE_PATH_SIZE, name);
    return out;
  }
  SearchDirList(name, gSearchVariable, out);
  if (out[0]) return out;
  SearchDirList(name, "PATH", out);
  if (out[0]) return out;
  const char* dot = strrchr(base, '.');
  size_t extLength = dot ? strlen(dot) : 0;
  // The length counts the dot, so extensions of one to three characters qualify and fit variable
  // with its null; "X.CNF" searches the folders in CNF.
  if (extLength >= 2 && extLength <= 4) {
    char variable[4];
    CopyText(variable, sizeof variable, dot + 1);
    UpperCase(variable);
    SearchDirList(name, variable, out);
    if (out[0]) return out;
  }
  CopyText(out, FILE_PATH_SIZE, name);
  return out;
}

char* FindFileAlloc(const char* name) {
  char* out = static_cast<char*>(Allocate(FILE_PATH_SIZE));
  return FindFile(name, out);
}

char* FindFileStatic(const char* name) { return FindFile(name, gStaticResult); }

FILE* OpenFileAlongPath(const char* name, const char* mode, char* outPath) {
  char found[FILE_PATH_SIZE] = "";
  if (gHost->FileExists(name)) {
    CopyText(found, sizeof found, name);
  } else {
    bool absolute = IsSeparator(name[0]) || (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
    if (!absolute) {
      const char* last = nullptr;
      for (const char* p = name; *p; p++) {
        // A separator after a dot replaces it as last, so "a.b\c" counts as having no extension.
        if (*p == '.' || IsSeparator(*p) || *p == ':') last = p;
      }
      bool searched = false;
      // These tests also rule out a leading dot, as in ".profile", and a dot with nothing after
      // it.
      if (last && *last == '.' && last != name && last[1]) {
        char variable[4];
        CopyText(variable, sizeof variable, last + 1);
        UpperCase(variable);
        searched = SearchList(name, variable, found);
      }
      if (!searched && !SearchList(name, "PATH", found)) found[0] = 0;
    }
  }
  // outPath needs room for FILE_PATH_SIZE characters. It becomes empty on a miss, but keeps the
  // path found when fopen then fails.
  if (outPath) strcpy(outPath, found);
  return found[0] ? fopen(found, mode) : nullptr;
}

char* DefaultFileName(const char* ext) {
  const char* base = FileNamePart(gHost->ProgramPath());
  char name[FILE_PATH_SIZE];
  ReplaceExtension(name, sizeof name, base, ext);
  // name is a local buffer, so the caller gets a heap copy.
  return DuplicateString(name);
}
