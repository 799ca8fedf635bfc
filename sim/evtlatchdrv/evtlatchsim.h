/* The private code of the interrupt-capture service's stand-in, for the
 * tests: a card's inputs change; the number of waiting GETDATA requests;
 * port input and output on the cards (for the ACCES32.DLL stand-in) and
 * their log. Plain C, shared with the driver. */
#ifndef SIM_EVTLATCHDRV_EVTLATCHSIM_H
#define SIM_EVTLATCHDRV_EVTLATCHSIM_H

#include <stdint.h>

#define IOCTL_EVLSIM_CHANGE 0x80FF2800u  /* in: EvlSimChange */
#define IOCTL_EVLSIM_PENDING 0x80FF2804u /* out: u32, the GETDATA requests waiting */
#define IOCTL_EVLSIM_PORT 0x80FF2808u    /* in: EvlSimPort; out: u32, the value read */
#define IOCTL_EVLSIM_PORTLOG 0x80FF280Cu /* out: the EvlSimPort entries since the last call */

/* The ports of a card: its registers at I/O base + offset, offsets 0-15.
 * Reads of the status byte (2) and the input word (4) give the card's
 * inputs; every other read gives 0. Every access is logged, in order. */
#define EVLSIM_PORT_SPAN 16
#define EVLSIM_PORT_LOG 512

typedef struct EvlSimPort {
  uint32_t port;
  uint16_t value; /* written, or read */
  uint8_t width;  /* 1 or 2 */
  uint8_t write;  /* 1 for an output */
} EvlSimPort;

typedef struct EvlSimChange {
  uint32_t card;   /* 0-7 */
  uint8_t status;  /* request lines in bits 0-1 */
  uint8_t reserved;
  uint16_t data;   /* the input word */
} EvlSimChange;

#endif
