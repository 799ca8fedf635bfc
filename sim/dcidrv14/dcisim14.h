/* The DR11 host cards' driver stand-in (dia%d and dic%d devices, ports 0-15)
 * and the codes of its control device \\.\DciSim14, for the tests: set a
 * card's registers and identification, queue interrupt vectors, raise
 * request lines, fail a card's code on demand, read the log
 * of the cards' calls and a card's state, drop a named event. Plain C,
 * shared with the driver. */
#ifndef SIM_DCIDRV14_DCISIM14_H
#define SIM_DCIDRV14_DCISIM14_H

#include <stdint.h>

/* The codes of the cards (device type 0x22, buffered). */
#define DIA_IOCTL_GET_ID 0x22007Cu
#define DIA_IOCTL_WRITE_CSR 0x220094u
#define DIA_IOCTL_READ_CSR 0x220098u
#define DIA_IOCTL_WRITE_DBR 0x220088u
#define DIA_IOCTL_READ_DBR 0x22008Cu
#define DIA_IOCTL_READ_VECTOR 0x22009Cu
#define DIC_IOCTL_GET_ID 0x220074u
#define DIC_IOCTL_WRITE_CSR 0x220090u
#define DIC_IOCTL_READ_CSR 0x220094u
#define DIC_IOCTL_WRITE_DBR 0x220084u
#define DIC_IOCTL_READ_DBR 0x220088u
#define DIC_IOCTL_ENABLE 0x2200ACu
#define DIC_IOCTL_DISABLE 0x2200B0u
#define DIC_IOCTL_SIGNAL 0x2200A8u

/* The control device's codes. */
#define IOCTL_DCISIM_SETREG 0x81FF2800u  /* in: DciSimRegister */
#define IOCTL_DCISIM_VECTORS 0x81FF2804u /* in: DciSimVectors */
#define IOCTL_DCISIM_RAISE 0x81FF2808u   /* in: DciSimLine */
#define IOCTL_DCISIM_FAIL 0x81FF280Cu    /* in: DciSimFailure */
#define IOCTL_DCISIM_LOG 0x81FF2810u     /* out: the DciSimCall entries since the last call */
#define IOCTL_DCISIM_STATE 0x81FF2814u   /* in: DciSimLine (line unused); out: DciSimState */
#define IOCTL_DCISIM_DROPEVENT 0x81FF2818u /* in: DciSimLine: the driver closes that named event */
#define IOCTL_DCISIM_SETID 0x81FF281Cu   /* in: DciSimId */

#define DCISIM_DIA 0 /* card kinds */
#define DCISIM_DIC 1
#define DCISIM_PORTS 16
#define DCISIM_REGISTERS 16 /* dia register indices 0-15; others fail */
#define DCISIM_VECTOR_QUEUE 16
#define DCISIM_LOG 256
#define DCISIM_FAILURES 16
#define DCISIM_ERROR_OVERFLOW 1129u /* a dia's vector read after its queue overflowed */

/* Registers of a dic: CSR (file 0) and the input data buffer (file 1); of
 * a dia: control/status (file 0) and data buffer (file 1) registers by
 * index. */
typedef struct DciSimRegister {
  uint8_t card, port, file, reserved;
  uint16_t index, value;
} DciSimRegister;

/* Vectors appended to a dia's queue, which signals its event once. More
 * than the queue holds makes the next read fail with DCISIM_ERROR_OVERFLOW
 * (and empties the queue). */
typedef struct DciSimVectors {
  uint8_t port, reserved;
  uint16_t count;
  uint16_t vectors[DCISIM_VECTOR_QUEUE + 4];
} DciSimVectors;

/* A dic's request line (0 A, 1 B) raised: an enabled line signals its
 * event and is disabled; a disabled one signals when next enabled. For
 * DROPEVENT and STATE: a card and port (line 0 names a dia's event). */
typedef struct DciSimLine {
  uint8_t card, port, line, reserved;
} DciSimLine;

/* The card's calls of this code that name
 * this register index or line (DCISIM_ANY_INDEX: whatever they name) fail
 * with the Win32 error, times times (0: until changed); error 0 removes
 * the entry. */
#define DCISIM_ANY_INDEX 0xFFFFu
typedef struct DciSimFailure {
  uint8_t card, port;
  uint16_t index;
  uint32_t code, error, times;
} DciSimFailure;

typedef struct DciSimId {
  uint8_t card, port, reserved[2];
  char id[16]; /* answered as it stands, without a terminator of its own */
} DciSimId;

/* One call on a card, in order: the code, the register index (dia) or
 * line (dic) it named, the value written or read, the error it failed
 * with (0: done). */
typedef struct DciSimCall {
  uint32_t code;
  uint8_t card, port;
  uint16_t index;
  uint16_t value, reserved;
  uint32_t error;
} DciSimCall;

typedef struct DciSimState {
  uint32_t opens, closes;
  uint16_t outputDbr;              /* dic: last written */
  uint8_t enabled[2];              /* dic: lines A and B */
  uint32_t queued;                 /* dia: vectors waiting */
} DciSimState;

#endif
