// Board memory into the bus log.
#include "core/board/buslogmemory.h"

#include "core/board/boardmemory.h"
#include "core/log/buslog.h"

void BusLogBoardMemory(BoardAddress address, uint32_t length) {
  if (!BusLogIsOpen()) return;
  uint8_t piece[2048];
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done < sizeof piece ? length - done : sizeof piece;
    // A piece that cannot be read is not logged: the log holds board data only.
    if (!BoardReadMemory(address + done, piece, n)) return;
    BusLogWrite(piece, n);
    done += n;
  }
}
