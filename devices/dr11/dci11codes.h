/* The control codes and records of the DR11-W card drivers (devices
 * \\.\divN and \\.\drvN), as the DCI1100 family uses them: buffered,
 * little-endian, the same on 32- and 64-bit builds. Plain C as well, so
 * that the kernel-mode stand-in shares them. */
#ifndef DEVICES_DR11_DCI11CODES_H
#define DEVICES_DR11_DCI11CODES_H

#include <stdint.h>

#define IOCTL_DCI11_WAIT_ATTN 0x220068u      /* in: u32 0; blocks until attention */
#define IOCTL_DCI11_RESET_ATTN 0x22006Cu     /* also ends a waiting attention wait (error 995) */
#define IOCTL_DCI11_RESET 0x22007Cu          /* reset the card */
#define IOCTL_DCI11_LOAD_CONFIG 0x220088u    /* in: Dci11Config */
#define IOCTL_DCI11_READ_REGISTER 0x22008Cu  /* in: Dci11Register without value; out: u32 */
#define IOCTL_DCI11_WRITE_REGISTER 0x220090u /* in: Dci11Register */
#define IOCTL_DCI11_MAP_BUFFER 0x220094u     /* out: Dci11Buffer */
#define IOCTL_DCI11_STATUS 0x220060u         /* out: u32 device status */
#define IOCTL_DCI11_FUNCTION 0x22005Cu       /* in: u32 function bits << 7 */
#define IOCTL_DCI11_WRITE_OUT 0x220054u      /* in: u32 output register */
#define IOCTL_DCI11_READ_IN 0x220058u        /* out: u32 input register */
#define IOCTL_DCI11_TIMEOUT 0x220064u        /* in: u32 ms, on a transfer handle */
#define IOCTL_DCI11_READ_SIDE 0x220044u      /* in: u32 0, on the read handle */
#define IOCTL_DCI11_WRITE_SIDE 0x22004Cu     /* in: u32 2 or 0, on the write handle */

#define DCI11_CONFIG_KEY 0x7A01u /* second word of every configuration load */

typedef struct Dci11Config {
  uint32_t configuration;
  uint32_t key; /* DCI11_CONFIG_KEY */
} Dci11Config;

typedef struct Dci11Register {
  uint32_t zero;
  uint32_t offset;
  uint32_t width; /* 4 */
  uint32_t value; /* writes only */
} Dci11Register;

/* The card's common DMA buffer as mapped into the calling process. The
 * address is 32 bits wide on every build: the driver maps the buffer below
 * 4 GB of the caller's address space. */
typedef struct Dci11Buffer {
  uint32_t address;
  uint32_t size; /* bytes */
} Dci11Buffer;

#endif
