// Where the drive type list finds CONTAINR.CNF: the program's folder, the
// current folder, its parent, the folders of the variables CORVAN and PATH,
// in that order; an empty file is passed over.
#pragma once
#include <cstddef>

#include "core/util/filesearch.h"

constexpr char DRIVE_TYPE_FILE[] = "CONTAINR.CNF";

// The ';' list of folders searched, with the current folder given.
void DriveTypeSearchList(const char* currentFolder, char* out, size_t size);

// True when a non-empty file of that name can be read.
bool NonEmptyFile(const char* path);

// The first CONTAINR.CNF of the list that is not empty. When there is
// none, the program folder's (which does not exist or is empty), so that
// the error of loading it names a real place; false then.
bool FindDriveTypeFile(const char* currentFolder, char out[FILE_PATH_SIZE]);
