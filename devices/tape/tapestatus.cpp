// The BLOCK_IO functions of a FileTape unit and its status pair, on the
// medium's side.
#include "core/log/syserror.h"
#include "core/util/fields.h"
#include "devices/disk/diskmedium.h"
#include "devices/tape/tapecontainer.h"
#include "devices/tape/tapeprotocol.h"

// Carries out block requests on a tape medium and serves the dialogs' query and change of it, all
// on the one FileTapeMedium, whose lock the caller holds. A request goes through the switch to the
// record, spacing or rewind routines, and its status then passes through UpdateMediaFlags, except
// after a rewind. State and write protection are saved on entry and compared at the end, so the
// caller learns from *flagsChanged whether to publish them. A dismounted medium answers not ready
// before anything is touched.
uint16_t FileTapePerform(FileTapeMedium* m, const StorageBoardOps* board, uint16_t function, uint16_t flags,
                         uint32_t* field10, uint32_t* field14, uint32_t* done, bool* flagsChanged,
                         bool* rewound) {
  *flagsChanged = false;
  *rewound = false;
  if (m->state == -1) return BLOCK_STATUS_NOT_READY;
  const int32_t oldState = m->state;
  const uint32_t oldWriteProtect = m->writeProtect;
  const bool offline = m->state == 0;
  uint16_t status = BLOCK_STATUS_OK;
  switch (function) {
    case TAPE_FN_ONLINE:
      if (offline) {
        m->eotReported = 0;
        status = RewindTape(m) == BLOCK_STATUS_OK ? BLOCK_STATUS_OK : BLOCK_STATUS_ERROR;
        m->state = 1;
      }
      break;
    case TAPE_FN_REWIND:
      // Cleared so that the next record written at or past the capacity reports the end of tape
      // again.
      m->eotReported = 0;
      if (flags & TAPE_FLAG_UNLOAD) {
        char* error = CloseFileTape(m);  // rewinds, then closes; its text is dropped
        status = error ? BLOCK_STATUS_ERROR : BLOCK_STATUS_OK;
        FreeSystemErrorText(error);
      } else {
        status = RewindTape(m) == BLOCK_STATUS_OK ? BLOCK_STATUS_OK : BLOCK_STATUS_ERROR;
      }
      *rewound = true;
      break;
    case TAPE_FN_READ:
    case TAPE_FN_READ_2:
    case TAPE_FN_COMPARE:
    case TAPE_FN_CHECK:
      status = offline ? BLOCK_STATUS_NOT_READY : ReadTapeRecord(m, board, function, flags, *field10, *field14, done);
      break;
    case TAPE_FN_SPACE:
      // Both fields go by pointer: they bring the counts wanted and return the counts spaced.
      status = offline ? BLOCK_STATUS_NOT_READY : SpaceTapeRecords(m, flags, field10, field14);
      break;
    case TAPE_FN_WRITE:
    case TAPE_FN_WRITE_2:
      // On entry done holds the pad length, on return the bytes stored.
      status = offline ? BLOCK_STATUS_NOT_READY : WriteTapeRecord(m, board, flags, *field10, *field14, done);
      break;
    case TAPE_FN_WRITE_MARK:
      // Tested here because WriteTapeMark does not look at write protection, while WriteTapeRecord
      // does.
      status = offline ? BLOCK_STATUS_NOT_READY
               : m->writeProtect ? BLOCK_STATUS_WRITE_PROTECTED
                                 : WriteTapeMark(m);
      break;
    default:
      status = BLOCK_STATUS_ERROR;
      break;
  }
  // A rewind leaves the drive online: only an unload changes the state.
  if (function != TAPE_FN_REWIND) {
    // Works on a copy, so this step can take the unit from 1 to 0 but never bring it online.
    uint32_t online = m->state == 1;
    UpdateMediaFlags(status, function, &online, &m->writeProtect);
    if (!online && m->state == 1) m->state = 0;
  }
  *flagsChanged = m->state != oldState || m->writeProtect != oldWriteProtect;
  return status;
}

uint32_t FileTapeQueryMedium(FileTapeMedium* m, int32_t* state, const char** name, uint32_t* writeProtect,
                             uint32_t* size, uint32_t* writeBack, uint32_t* rx50, uint32_t* notify) {
  if (state) *state = m->state;
  if (name) *name = m->tapName;
  if (writeProtect) *writeProtect = m->writeProtect;
  if (size) *size = m->maxSizeKB;
  if (writeBack) *writeBack = 0;
  if (rx50) *rx50 = 0;
  if (notify) *notify = m->notify;
  return UNIT_STATUS_TAPE | UNIT_STATUS_CHANGEABLE;
}

// *state is the wanted state on entry and the actual one on return: asking for 0 on a dismounted
// medium mounts it and returns 1.
char* FileTapeChangeMedium(FileTapeMedium* m, int32_t* state, const char* name, uint32_t writeProtect,
                           uint32_t maxSizeKB, uint32_t notify, bool* flagsChanged) {
  const int32_t oldState = m->state;
  const uint32_t oldWriteProtect = m->writeProtect;
  char* error = nullptr;
  auto store = [&] {
    m->maxSizeKB = maxSizeKB;
    m->writeProtect = writeProtect;
    m->notify = notify;
    return SetTapeNames(m, name);
  };
  if (m->state == -1) {
    if (!store()) {
      error = gImageFiles->LocalText("Insufficient memory");
    } else if (*state != -1 && !OpenFileTape(m)) {
      error = gImageFiles->LocalText(m->errorText ? m->errorText : "");
    }
  } else if (*state != -1) {
    // While mounted only notify is taken; a new name, size or protection needs a dismount first.
    m->notify = notify;
  } else {
    error = CloseFileTape(m);
    // The settings are stored even when closing failed, and the closing error is the one returned.
    if (!store() && !error) error = gImageFiles->LocalText("Insufficient memory");
  }
  *flagsChanged = m->state != oldState || m->writeProtect != oldWriteProtect;
  *state = m->state;
  return error;
}
