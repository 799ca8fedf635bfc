// The product's device-type table.
//
// The device pass searches the rows in this order; the reset, delete and
// unit-dialog walks follow it. Each row is reserved for one keyword: a
// device type, when it lands, puts the address of its static DeviceType
// record in place of its row's comment (declaring the record in its
// module's header, included here) and adds its library to
// corvan_devicetable's LIBS. Keywords that share code have a record each.
#include "core/framework/devicetable.h"

#include "console/units/consoletypes.h"
#include "core/cpu/cpudevice.h"
#include "devices/disk/disktypes.h"
#include "devices/dr11/dci1100.h"
#include "devices/dr11/dci1300.h"
#include "devices/dr11/dci1400.h"
#include "devices/dr11/dio48.h"
#include "devices/ethernet/deqnatype.h"
#include "devices/gpib/gpibtype.h"
#include "devices/misc/clocktype.h"
#include "devices/misc/dosdevice.h"
#include "devices/misc/flatprom.h"
#include "devices/scsi/aspidisk.h"
#include "devices/scsi/aspitape.h"
#include "devices/scsi/qictape.h"
#include "devices/serial/serialtypes.h"
#include "devices/tape/filetape.h"

DeviceType* const gDeviceTypeTable[] = {
    &gCpuType,          //  0 CPU        DEVICE_KIND_CPU
    &gConDeviceType,    //  1 CON        DEVICE_KIND_CHARACTER
    &gOdtDeviceType,    //  2 PellixODT  DEVICE_KIND_ODT
    &gWrqType,          //  3 WRQ        DEVICE_KIND_CHARACTER
    &gComType,          //  4 COM        DEVICE_KIND_CHARACTER
    &gFileDiskType,     //  5 File       DEVICE_KIND_DISK
    &gClusterDiskType,  //  6 Cluster    DEVICE_KIND_DISK
    &gAspiDiskType,     //  7 AspiDisk   DEVICE_KIND_DISK
    &gFloppyDiskType,   //  8 Floppy     DEVICE_KIND_DISK
    &gMemDiskType,      //  9 MEM        DEVICE_KIND_DISK
    &gXmsDiskType,      // 10 XMS        DEVICE_KIND_DISK
    &gEmmDiskType,      // 11 EMM        DEVICE_KIND_DISK
    &gAspiTapeType,     // 12 AspiTape   DEVICE_KIND_TAPE
    &gQicTapeType,      // 13 QICTAPE    DEVICE_KIND_TAPE
    &gFileTapeType,     // 14 FileTape   DEVICE_KIND_TAPE
    &gClockType,        // 15 CLOCK      DEVICE_KIND_CLOCK
    &gDosDeviceType,    // 16 DOSDEVICE  DEVICE_KIND_DOSDEVICE
    &gFlatPromType,     // 17 FLATPROM   DEVICE_KIND_FLATPROM
    &gNa509Type,        // 18 NA509      DEVICE_KIND_NETWORK
    &gNa90xType,        // 19 NA90X      DEVICE_KIND_NETWORK
    &gNa900bType,       // 20 NA900B     DEVICE_KIND_NETWORK
    &gNa905bType,       // 21 NA905B     DEVICE_KIND_NETWORK
    &gNa905cType,       // 22 NA905C     DEVICE_KIND_NETWORK
    &gGpibType,         // 23 NI-488     DEVICE_KIND_GPIB
    &gCharPipeType,     // 24 CHARPIPE   DEVICE_KIND_CHARACTER
    &gLptType,          // 25 Lpt        DEVICE_KIND_CHARACTER
    &gDio48Type,        // 26 DIO48      DEVICE_KIND_DR11C
    &gDci1100Type,      // 27 DCI1100    DEVICE_KIND_DR11W
    &gDci1110Type,      // 28 DCI1110    DEVICE_KIND_DR11W
    &gDci1109Type,      // 29 DCI1109    DEVICE_KIND_DR11W
    &gDci1111Type,      // 30 DCI1111    DEVICE_KIND_DR11W
    &gDci1300Type,      // 31 DCI1300    DEVICE_KIND_DR11C
    &gDci1400Type,      // 32 DCI1400    DEVICE_KIND_DCI1400
    nullptr,
};
