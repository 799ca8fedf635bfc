// How a file named in the configuration or on the command line is found.
#pragma once
#include <cstdio>

constexpr int FILE_PATH_SIZE = 260;

// The environment variable searched after the program's folder: "CORVAN" for
// the main program; the pipe terminal sets its own.
void SetSearchVariable(const char* name);

// Program folder (bare names), the name itself, the search variable, PATH,
// then the variable named after the extension. Not found: the name unchanged.
char* FindFile(const char* name, char out[FILE_PATH_SIZE]);
char* FindFileAlloc(const char* name);  // freed by the caller
char* FindFileStatic(const char* name);  // one shared buffer

// The name itself (upper-cased), else each folder of the variable's ';' list
// (upper-cased joined path). out stays empty when nothing is found.
void SearchDirList(const char* name, const char* variable, char out[FILE_PATH_SIZE]);

// The start of the file name within a path: past the last '\', '/' or ':'.
const char* FileNamePart(const char* path);

// Each folder of a ';' list in turn, joined with the name by a '\' unless
// it ends in '\', '/' or ':'; empty folders and paths too long are passed
// over. The first path that usable takes goes to out; false when none does.
bool SearchFolderList(const char* list, const char* name, bool (*usable)(const char* path),
                      char out[FILE_PATH_SIZE]);

// The configuration reader's own search: the name, else the folders of the
// variable named by its extension, else PATH. outPath may be null.
FILE* OpenFileAlongPath(const char* name, const char* mode, char* outPath);

// The program's base name, '.', ext; freed by the caller.
char* DefaultFileName(const char* ext);
