// The disk device types: File and Cluster (image files), MEM, XMS and EMM
// (memory images) and Floppy (a host drive). Each unit has a request
// thread of its own and serves BLOCK_IO requests on its medium.
#pragma once
#include "core/framework/device.h"
#include "devices/disk/storageboard.h"

extern DeviceType gFileDiskType;
extern DeviceType gClusterDiskType;
extern DeviceType gFloppyDiskType;
extern DeviceType gMemDiskType;
extern DeviceType gXmsDiskType;
extern DeviceType gEmmDiskType;

// The disk unit counter shared by File, Cluster, MEM, XMS and EMM.
extern uint16_t gDiskUnitCounter;

// The board-memory operations of the board access library.
extern const StorageBoardOps kBoardStorage;

// The status pair of all six keywords, on the GUI thread. The query does
// not wait for a request under way: it then answers the state that the last
// request or change left.
uint32_t DiskQueryStatus(Unit* unit, int32_t* state, const char** name, uint32_t* writeProtect,
                         uint32_t* sizeBlocks, uint32_t* writeBack, uint32_t* rx50, uint32_t* notify);
char* DiskChangeStatus(Unit* unit, int32_t* state, const char* name, uint32_t writeProtect, uint32_t sizeBlocks,
                       uint32_t writeBack, uint32_t rx50, uint32_t notify);

// Writes a block device's online (offset 0) and write-protected (offset 2)
// words into its DeviceBlock.
void WriteMediaWords(Unit* unit, bool online, bool writeProtect);
