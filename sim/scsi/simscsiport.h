// The SCSI target simulator behind the SCSI port seam: targets attached
// under device paths, answered like a port driver answers the direct
// pass-through request (pending, then the status, the sense data and the
// event, from a worker thread per opened device).
#pragma once
#include <cstdint>
#include <string>

#include "sim/scsi/scsisim.h"

struct ScsiPortOps;

// Puts the simulator's port operations in place of the port driver's.
void SimScsiInstall();
const ScsiPortOps* SimScsiPort();

// Attaches a target: on the port device "\\.\Scsi<adapter>:" at a target id
// and logical unit, or, with targetId -1, as the only target of a device
// path (a name, made into "\\.\" + name). The simulator keeps it for the
// life of the process; a second attach under the same address replaces it.
SimScsiTarget* SimScsiAttach(const std::string& path, int targetId, int lun, const SimScsiSetup& setup);
SimScsiTarget* SimScsiAttachPort(uint8_t adapter, uint8_t targetId, const SimScsiSetup& setup);

// While held, a target's commands wait before they run: the request stays
// pending as on a slow drive (a rewind in progress).
void SimScsiHold(SimScsiTarget* target, bool hold);
// Commands sent to the target since it was attached (also those held).
uint32_t SimScsiSent(SimScsiTarget* target);
// Waits until that many commands were sent; false after timeoutMs.
bool SimScsiWaitSent(SimScsiTarget* target, uint32_t count, uint32_t timeoutMs);

// Reads targets from a file, one per line ("; " starts a comment):
//   <device> DISK|TAPE <file> [/BLOCKS:n] [/BLOCKSIZE:n] [/WRITEPROTECT]
//                             [/MODE:GENERIC|TZ30|QIC] [/CAPACITY:bytes] [/WARNING:bytes]
// where <device> is Scsi<adapter>:<target> or a device name. Relative files
// are taken from the current folder. False with *error naming the line.
bool SimScsiLoadTargets(const char* path, std::string* error);
// The simulator program's targets: the file that CORVANSIM_SCSI names,
// found through the program's file search; FatalExit when it is bad.
void SimScsiLoadProgramTargets();
