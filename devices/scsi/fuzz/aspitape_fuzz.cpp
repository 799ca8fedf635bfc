// AspiTape's drive logic over a drive that lies (fuzzdrive.h): a block
// size and drive from the first byte, then the input's requests and media
// polls, answered by the input, checked after each one.
#include <cstddef>
#include <cstdint>

#include "core/util/memory.h"
#include "devices/scsi/fuzz/fuzzdrive.h"
#include "devices/scsi/aspitapedrive.h"
#include "sim/scsi/simscsidrive.h"

namespace {

constexpr uint32_t kBlockSizes[] = {0, 512, 1024, 0};
constexpr uint16_t POLL = 0x80;  // a function byte with this bit: a media poll

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScsiTarget* scsi = FuzzDriveOpen(data, size);
  AspiTapeDrive* t = new AspiTapeDrive{};
  AspiTapeDriveInit(t, scsi);
  SimDriveSetContext(scsi, t);
  const uint8_t config = FuzzTake8();
  t->blockSize = kBlockSizes[config & 3];
  t->driveCode = (config & 4) ? ASPI_DRIVE_TZ30 : ASPI_DRIVE_GENERIC;
  ScsiSetCompletion(scsi, AspiTapeCompletion);
  BlockPacket asked;
  while (FuzzNextPacket(&asked)) {
    BlockPacket p = asked;
    // A read moves the count rounded up to even.
    FuzzBegin(p, p.count < 0xFFFFFFFF ? (p.count + 1) & ~1u : p.count);
    if (p.function & POLL) {
      AspiTapePoll(t);
    } else {
      AspiTapePerform(t, FuzzBoard(), &p);
    }
    FuzzEnd(asked, p);
  }
  FreeMemory(t->buffer);
  delete t;
  FuzzDriveClose();
  return 0;
}
