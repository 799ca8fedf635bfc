// The DOS-device file service on the host: the open files, the directory
// search and the transfer buffer of the one DOSDEVICE unit, and the
// functions of a request block carried out on them, with data moving
// directly between PDP-11 memory and the host files. Files go through the
// host's file calls (doshost.h): on Windows the C run-time, whose sharing
// rules and errno values the PDP-11's software sees.
#pragma once
#include <cstdint>

#include "devices/misc/dosrequest.h"

constexpr uint32_t DOS_FOLDER_SIZE = 260;  // the drive and folder of a search pattern

struct DosService {
  int files[DOS_HANDLE_COUNT];  // run-time descriptors; -1: the handle is free
  intptr_t search;              // the directory search; -1: none
  char searchFolder[DOS_FOLDER_SIZE];  // its pattern's drive and folder, upper-cased
  uint32_t memoryBytes;         // the sized J11 memory: no transfer goes past it
  uint8_t buffer[DOS_PIECE];
};

// The run-time's read and write of an open file: -1 with errno set, or the
// bytes moved. Tests put a pair that fails on request in their place.
struct DosTransferOps {
  int (*Read)(int fd, void* buffer, unsigned count);
  int (*Write)(int fd, const void* data, unsigned count);
};
extern const DosTransferOps kDosRuntimeTransfers;
extern const DosTransferOps* gDosTransfers;

// Every handle free, no search.
void DosServiceInit(DosService* dos, uint32_t memoryBytes);

// Carries out the block's function and fills in its result (and the fields
// the function returns). The address is already reduced to PDP-11 memory,
// except for a seek's offset.
void DosServe(DosService* dos, DosRequest* request);

// Closes every open file (a bus reset); the search goes on.
void DosCloseFiles(DosService* dos);
// Closes every open file and ends the search (the exit).
void DosCloseAll(DosService* dos);
