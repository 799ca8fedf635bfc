// QICTAPE's drive logic over a drive that lies (fuzzdrive.h): the input's
// requests, answered by the input, checked after each one.
#include <cstddef>
#include <cstdint>

#include "core/util/memory.h"
#include "devices/scsi/fuzz/fuzzdrive.h"
#include "devices/scsi/qictapedrive.h"
#include "sim/scsi/simscsidrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScsiTarget* scsi = FuzzDriveOpen(data, size);
  QicTapeDrive* q = new QicTapeDrive{};
  QicTapeDriveInit(q, scsi);
  SimDriveSetContext(scsi, q);
  ScsiSetCompletion(scsi, QicTapeCompletion);
  BlockPacket asked;
  while (FuzzNextPacket(&asked)) {
    BlockPacket p = asked;
    FuzzBegin(p, p.count);
    QicTapePerform(q, FuzzBoard(), &p);
    FuzzEnd(asked, p);
  }
  FreeMemory(q->ring);
  delete q;
  FuzzDriveClose();
  return 0;
}
