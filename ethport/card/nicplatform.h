// What the card logic needs of its platform: register access, locks and
// interrupt synchronisation, time, DMA mappings and request handling. The
// NT driver fills this table with kernel calls; the tests and the
// simulated driver fill it with a simulated card. No platform header is
// included here, so the card logic builds in the kernel and natively.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct NicCard;

// A read or write request as the card logic sees it. The platform owns the
// record (the driver keeps it in its request) and fills the first fields.
struct NicRequest {
  uint8_t* buffer;      // the caller's buffer, mapped for the processor
  uint32_t length;      // its length in bytes
  uint32_t pageOffset;  // the buffer's offset within its first page
  void* owner;          // the platform's request (an IRP in the driver)
  NicRequest* next;     // queue link, the card logic's
};

struct NicRequestQueue {
  NicRequest* head;
  NicRequest* tail;
};

enum NicLockId { NIC_LOCK_CARD, NIC_LOCK_READ, NIC_LOCK_WRITE };

typedef void (*NicSyncRoutine)(NicCard* card, void* argument);

struct NicPlatform {
  void* context;

  uint8_t (*Read8)(void* context, uint32_t offset);
  uint16_t (*Read16)(void* context, uint32_t offset);
  uint32_t (*Read32)(void* context, uint32_t offset);
  void (*Write8)(void* context, uint32_t offset, uint8_t value);
  void (*Write16)(void* context, uint32_t offset, uint16_t value);
  void (*Write32)(void* context, uint32_t offset, uint32_t value);

  // Spin locks (never recursive) and the interrupt's own lock: the routine
  // runs with the interrupt service routine held off.
  void (*Lock)(void* context, NicLockId lock);
  void (*Unlock)(void* context, NicLockId lock);
  void (*SyncWithIsr)(void* context, NicSyncRoutine routine, NicCard* card, void* argument);
  void (*QueueDpc)(void* context);

  // Receive ring: make frame buffer `index` visible to the processor.
  void (*FlushRxBuffer)(void* context, uint32_t index);
  // Transmit DMA: ask for the adapter channel with `mapRegisters`; the
  // platform calls NicAdapterControlWrite once it is granted (possibly
  // before returning). MapWritePiece maps up to *length bytes of the
  // current write from `offset` and returns the piece's bus address with
  // *length set to the bytes mapped. ReleaseWriteMapping flushes and frees
  // the map registers of the current write.
  void (*AllocateWriteChannel)(void* context, NicRequest* request, uint32_t mapRegisters);
  uint32_t (*MapWritePiece)(void* context, NicRequest* request, uint32_t offset, uint32_t* length);
  void (*ReleaseWriteMapping)(void* context, NicRequest* request);

  // Requests. ArmCancel installs the cancel routine; false when the request
  // was cancelled already (the routine is not installed). DisarmCancel
  // removes it; false when the cancel routine has been called, which then
  // completes the request itself. IsCancelled reports a cancel that came
  // while the routine was removed.
  bool (*ArmCancel)(void* context, NicRequest* request, bool isRead);
  bool (*DisarmCancel)(void* context, NicRequest* request);
  bool (*IsCancelled)(void* context, NicRequest* request);
  void (*Complete)(void* context, NicRequest* request, uint32_t status, uint32_t count);
};

// Time for the busy-wait delays: a tick count and its length. Calibration
// reads the tick only where it can advance (TickCanAdvance); elsewhere an
// uncalibrated delay uses Stall.
struct NicTimeSource {
  void* context;
  uint64_t (*TickCount)(void* context);
  uint32_t (*TickMicroseconds)(void* context);
  bool (*TickCanAdvance)(void* context);
  void (*RaiseForCalibration)(void* context, bool raise);
  void (*Stall)(void* context, uint32_t microseconds);
};
