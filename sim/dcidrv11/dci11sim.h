/* The control device of the DR11-W card drivers' stand-in, \\.\Dci11Sim,
 * for the tests: a card's registers and status, its attention, the partner
 * side of its transfers, failures on demand and a log of the calls the
 * program made. Plain C, shared with the driver. */
#ifndef SIM_DCIDRV11_DCI11SIM_H
#define SIM_DCIDRV11_DCI11SIM_H

#include <stdint.h>

/* Cards 0-15 are the devices div0-div15, cards 16-31 drv0-drv15. */
#define DCI11SIM_CARDS 32
#define DCI11SIM_DRV 16
#define DCI11SIM_LOG 256
#define DCI11SIM_REGISTERS 16 /* card registers at offsets 0, 4, ... 0x3C */
#define DCI11SIM_BUFFER_BYTES 65536 /* the DMA buffer until SET says otherwise */

#define IOCTL_DCI11SIM_SET 0x80FF3000u       /* in: Dci11SimSet */
#define IOCTL_DCI11SIM_ATTENTION 0x80FF3004u /* in: u32 card */
#define IOCTL_DCI11SIM_READ_END 0x80FF3008u  /* in: Dci11SimEnd, then the partner's bytes */
#define IOCTL_DCI11SIM_WRITE_END 0x80FF300Cu /* in: Dci11SimEnd; out: the bytes the card was given */
#define IOCTL_DCI11SIM_FAIL 0x80FF3010u      /* in: Dci11SimFail */
#define IOCTL_DCI11SIM_LOG 0x80FF3014u       /* in: u32 card; out: Dci11SimCall entries since the last call */
#define IOCTL_DCI11SIM_UNLINK 0x80FF3018u    /* in: u32 card; its device name goes until the driver restarts */

/* What SET changes. */
#define DCI11SIM_SET_STATUS 0   /* the device status word */
#define DCI11SIM_SET_INPUT 1    /* the input register */
#define DCI11SIM_SET_BUFFER 2   /* bytes of the DMA buffer that the next map gives */
#define DCI11SIM_SET_REGISTER 3 /* the card register at offset */
#define DCI11SIM_SET_RESET_KEEPS 4 /* nonzero: a card reset leaves waiting transfers alone */

typedef struct Dci11SimSet {
  uint32_t card;
  uint32_t what;
  uint32_t offset;
  uint32_t value;
} Dci11SimSet;

/* Ends the transfer that waits on the card: with status 0 as done (a read
 * gets the bytes that follow, cut to its length), else failed with that NT
 * status. Fails with STATUS_DEVICE_NOT_READY while no transfer of the
 * direction waits. */
typedef struct Dci11SimEnd {
  uint32_t card;
  uint32_t status;
} Dci11SimEnd;

/* Pseudo codes of FAIL and the log besides the control codes. (Failing an
 * open is not among them: Wine does not wait for a driver's answer to an
 * open, so a device whose name resolves always opens; UNLINK serves.) */
#define DCI11SIM_READ 1  /* starting a read (log: in[0] its length) */
#define DCI11SIM_WRITE 2 /* starting a write (log: in[0] its length) */

/* From now on the code fails with the NT status, after skip calls of it
 * that pass, times calls (0: every call); status 0 takes the rule away. */
typedef struct Dci11SimFail {
  uint32_t card;
  uint32_t code;
  uint32_t status;
  uint32_t skip;
  uint32_t times;
} Dci11SimFail;

/* One call of the program on a card: the code and the first four words of
 * its input. */
typedef struct Dci11SimCall {
  uint32_t code;
  uint32_t in[4];
} Dci11SimCall;

#endif
