// Registers, commands and bits of the 3C90x cards, and the completion
// statuses of ethport's requests. Offsets are from the card's I/O base.
#pragma once
#include <stdint.h>

// Window-independent registers.
constexpr uint32_t NIC_REG_COMMAND = 0x0E;       // write: command; read: status
constexpr uint32_t NIC_REG_TX_STATUS = 0x1B;     // 8 bits; a write pops it
constexpr uint32_t NIC_REG_INT_STATUS_AUTO = 0x1E;
constexpr uint32_t NIC_REG_DMA_CTRL = 0x20;
constexpr uint32_t NIC_REG_DN_LIST_PTR = 0x24;
constexpr uint32_t NIC_REG_DN_POLL = 0x2D;
constexpr uint32_t NIC_REG_COUNTDOWN = 0x36;
constexpr uint32_t NIC_REG_UP_LIST_PTR = 0x38;
constexpr uint32_t NIC_REG_UP_POLL = 0x3D;

// Windowed registers (window, offset).
constexpr uint32_t NIC_W0_EEPROM_COMMAND = 0x0A;
// Offsets in this group mean nothing without their window. Its command must have been issued
// before the access, and code that changes the window changes the target of the accesses that
// follow.
constexpr uint32_t NIC_W0_EEPROM_DATA = 0x0C;
constexpr uint32_t NIC_W2_STATION_ADDRESS = 0x00;
constexpr uint32_t NIC_W3_INTERNAL_CONFIG = 0x00;
constexpr uint32_t NIC_W3_MAC_CONTROL = 0x06;
constexpr uint32_t NIC_W3_MEDIA_OPTIONS = 0x08;
constexpr uint32_t NIC_W4_NETWORK_DIAGNOSTIC = 0x06;
constexpr uint32_t NIC_W4_PHYSICAL_MGMT = 0x08;
// Shares offset 0x0A with the EEPROM command of window 0, so the selected window alone decides
// which of the two an access reaches.
constexpr uint32_t NIC_W4_MEDIA_STATUS = 0x0A;

// Status register bits.
constexpr uint16_t NIC_STATUS_CMD_IN_PROGRESS = 0x1000;
// The current window sits in the top three bits of the 16-bit status, just above the
// command-in-progress bit. A status of 0x6000 shifted right by 13 gives window 3.
constexpr unsigned NIC_STATUS_WINDOW_SHIFT = 13;
// Tested on the EEPROM command register of window 0, not on the status register, where the same
// bit belongs to the window number.
constexpr uint16_t NIC_EEPROM_BUSY = 0x8000;

// Commands.
constexpr uint16_t NIC_CMD_GLOBAL_RESET = 0x0000;
// The same command code as the plain reset, with 0xBF as its argument. Command codes step by
// 0x0800, which leaves the low eleven bits of a command word for the argument.
constexpr uint16_t NIC_CMD_GLOBAL_RESET_HOST_ERROR = 0x00BF;
// The window number is added as the argument: 0x0803 selects window 3.
constexpr uint16_t NIC_CMD_SELECT_WINDOW = 0x0800;
constexpr uint16_t NIC_CMD_ENABLE_DC_CONVERTER = 0x1000;
constexpr uint16_t NIC_CMD_DISABLE_DC_CONVERTER = 0xB800;
constexpr uint16_t NIC_CMD_RX_DISABLE = 0x1800;
constexpr uint16_t NIC_CMD_RX_ENABLE = 0x2000;
constexpr uint16_t NIC_CMD_RX_RESET = 0x2800;
constexpr uint16_t NIC_CMD_TX_ENABLE = 0x4800;
constexpr uint16_t NIC_CMD_TX_DISABLE = 0x5000;
constexpr uint16_t NIC_CMD_TX_RESET = 0x5800;
// Command 0x6800 with NIC_INT_LATCH already in its argument. Other interrupt status bits can be
// added to the same word.
constexpr uint16_t NIC_CMD_ACK_INTERRUPT_LATCH = 0x6801;
constexpr uint16_t NIC_CMD_INTERRUPT_ENABLE = 0x7000;
constexpr uint16_t NIC_CMD_INDICATION_ENABLE = 0x7800;
constexpr uint16_t NIC_CMD_RX_FILTER = 0x8000;
constexpr uint16_t NIC_CMD_RX_EARLY_THRESHOLD = 0x8800;
constexpr uint16_t NIC_CMD_STATISTICS_DISABLE = 0xB000;
constexpr uint16_t NIC_CMD_TX_RECLAIM_THRESHOLD = 0xC010;
constexpr uint16_t NIC_CMD_HASH_CLEAR_BIT = 0xC800;
// Differs from the clear command by bit 0x0400 alone, so the argument that names the hash bit has
// to stay below 0x0400 or a clear turns into a set.
constexpr uint16_t NIC_CMD_HASH_SET_BIT = 0xCC00;

// Receive filter bits.
constexpr uint16_t NIC_FILTER_INDIVIDUAL = 0x01;
constexpr uint16_t NIC_FILTER_ALL_MULTICAST = 0x02;
constexpr uint16_t NIC_FILTER_BROADCAST = 0x04;
constexpr uint16_t NIC_FILTER_ALL_FRAMES = 0x08;
constexpr uint16_t NIC_FILTER_HASH = 0x10;
// The sum of individual (0x01), broadcast (0x04) and hash (0x10). Multicast frames therefore pass
// by their hash bit, not wholesale.
constexpr uint16_t NIC_FILTER_DEFAULT = 0x15;

// Interrupt status bits.
constexpr uint16_t NIC_INT_LATCH = 0x0001;
constexpr uint16_t NIC_INT_HOST_ERROR = 0x0002;
constexpr uint16_t NIC_INT_TX_COMPLETE = 0x0004;
constexpr uint16_t NIC_INT_RX_COMPLETE = 0x0010;
constexpr uint16_t NIC_INT_RX_EARLY = 0x0020;
constexpr uint16_t NIC_INT_REQUESTED = 0x0040;
constexpr uint16_t NIC_INT_UPDATE_STATS = 0x0080;
constexpr uint16_t NIC_INT_LINK_EVENT = 0x0100;
constexpr uint16_t NIC_INT_DN_COMPLETE = 0x0200;
constexpr uint16_t NIC_INT_UP_COMPLETE = 0x0400;
// Covers the nine status bits above other than the latch: 0x0400 down to 0x0010, plus 0x0004 and
// 0x0002.
constexpr uint16_t NIC_INDICATION_MASK = 0x07F6;
// A subset of the indication mask: up complete, down complete, requested, tx complete and host
// error (0x0400 + 0x0200 + 0x0040 + 0x0004 + 0x0002). Link, statistics and the two rx bits are
// left out, so they can be indicated without raising an interrupt.
constexpr uint16_t NIC_INTERRUPT_MASK = 0x0646;

// TxStatus bits.
constexpr uint8_t NIC_TXS_COMPLETE = 0x80;
constexpr uint8_t NIC_TXS_JABBER = 0x20;
constexpr uint8_t NIC_TXS_UNDERRUN = 0x10;
constexpr uint8_t NIC_TXS_MAX_COLLISIONS = 0x08;
constexpr uint8_t NIC_TXS_OVERFLOW = 0x04;
constexpr uint8_t NIC_TXS_RECLAIM_ERROR = 0x02;

// DmaCtrl.
constexpr uint32_t NIC_DMA_CTRL_RESET_CLEAR = 0x120;
constexpr uint32_t NIC_DMA_CTRL_RESET_SET = 0x20;
constexpr uint32_t NIC_DMA_CTRL_DN_IN_PROG = 0x80;
constexpr uint32_t NIC_DMA_CTRL_BUS_MASTER_ERROR = 0x40000000;

// Media options (window 3).
constexpr uint16_t NIC_MEDIA_OPT_100BASE_TX = 0x02;
constexpr uint16_t NIC_MEDIA_OPT_10BASE_T = 0x08;
constexpr uint16_t NIC_MEDIA_OPT_10BASE2 = 0x10;
constexpr uint16_t NIC_MEDIA_OPT_AUI = 0x20;
constexpr uint16_t NIC_MEDIA_OPT_MII = 0x40;

// MAC control (window 3).
constexpr uint16_t NIC_MAC_DEFER_EXTEND = 0x01;
constexpr uint16_t NIC_MAC_FULL_DUPLEX = 0x20;
constexpr uint16_t NIC_MAC_LARGE_FRAMES = 0x40;

// Network diagnostic loopback bits and the media status bits (window 4).
constexpr uint16_t NIC_LOOPBACK_BITS[3] = {0x1000, 0x2000, 0x4000};
constexpr uint16_t NIC_MEDIA_STATUS_LINK_BEAT = 0x0040;
constexpr uint16_t NIC_MEDIA_STATUS_TX_IN_PROG = 0x1000;
constexpr uint16_t NIC_NET_DIAG_UPPER_BYTES = 0x8000;  // cleared in physical management

// Physical management lines (window 4).
constexpr uint16_t NIC_MII_CLOCK = 0x1;
constexpr uint16_t NIC_MII_DATA = 0x2;
// The management bus has one data line for both directions. This bit makes the card drive it, and
// it has to be off while the transceiver answers.
constexpr uint16_t NIC_MII_DRIVE = 0x4;

// Media codes, as MediaTransceiver and the CardInitRecord give them.
constexpr uint16_t NIC_MEDIA_10BASE_T = 0;
constexpr uint16_t NIC_MEDIA_AUI = 1;
// Code 2 is skipped, so the media codes cannot index a dense table.
constexpr uint16_t NIC_MEDIA_10BASE2 = 3;
constexpr uint16_t NIC_MEDIA_AUTO = 4;  // 100BASE-TX once negotiated

constexpr uint32_t NIC_PHY_INTERNAL = 24;

// Descriptor bits.
constexpr uint32_t NIC_UPD_COMPLETE = 0x8000;
constexpr uint32_t NIC_UPD_ERROR = 0x4000;
// Takes the low 13 bits, below the error and complete bits. A status word of 0x803C is a complete
// frame of 60 bytes.
constexpr uint32_t NIC_UPD_LENGTH_MASK = 0x1FFF;
constexpr uint32_t NIC_LAST_FRAGMENT = 0x80000000u;
constexpr uint32_t NIC_FSH_BUILT = 0x10000000u;
// Contains NIC_FSH_BUILT, so a test for that bit also holds on a word with this value.
constexpr uint32_t NIC_FSH_COMPLETE = 0x90008000u;  // with the tx-complete request

// Frame and ring sizes.
constexpr uint32_t NIC_FRAME_MIN = 60;
// A 14-byte Ethernet header and 1500 bytes of payload. Neither limit counts the 4-byte checksum,
// which is why the minimum is 60 and not 64.
constexpr uint32_t NIC_FRAME_MAX = 1514;
constexpr uint32_t NIC_UPD_SIZE = 16;
constexpr uint32_t NIC_RX_SLOT_SIZE = NIC_UPD_SIZE + NIC_FRAME_MAX;  // 1530
constexpr uint32_t NIC_TX_BUFFER_SIZE = 4096;
// Also sizes pieceBus through NIC_MAX_PIECES (63 + 1), so raising it makes every NicIrpRequest
// larger.
constexpr uint32_t NIC_TX_MAX_MAP_REGISTERS = 63;
// InitDma makes one receive slot per map register, so this caps the ring too: 256 slots of 1530
// bytes take 391,680 bytes.
constexpr uint32_t NIC_RX_MAX_MAP_REGISTERS = 256;
constexpr uint32_t NIC_PAGE_SIZE = 4096;
constexpr uint32_t NIC_DPD_HEADER = 8;
constexpr uint32_t NIC_DPD_MIN_ROOM = 24;

constexpr uint16_t NIC_COUNTDOWN_FIRST = 0xC4B4;
constexpr uint16_t NIC_COUNTDOWN_AGAIN = 0xFFFF;
constexpr uint32_t NIC_TIMEOUT_FACTOR = 4;

// Completion statuses (NT status values).
constexpr uint32_t NIC_STATUS_SUCCESS = 0x20220000u;
// The top two bits hold the severity. This value and the filtered one are informational, so
// NT_SUCCESS is true for them and a caller has to compare the exact value to learn that it got no
// frame. The 0xE values below are errors.
constexpr uint32_t NIC_STATUS_NO_FRAME = 0x60222000u;
constexpr uint32_t NIC_STATUS_FILTERED = 0x60222001u;
constexpr uint32_t NIC_STATUS_TX_OTHER = 0xE0221000u;
constexpr uint32_t NIC_STATUS_TX_TIMEOUT = 0xE0221001u;
constexpr uint32_t NIC_STATUS_TX_ERROR = 0xE0221002u;
constexpr uint32_t NIC_STATUS_TX_DMA = 0xE0221003u;
constexpr uint32_t NIC_STATUS_RX_ERROR = 0xE0222000u;
constexpr uint32_t NIC_STATUS_RX_LENGTH = 0xE0222020u;
constexpr uint32_t NIC_RX_ERROR_BITS = 0x0F9F;

// The NIC_NT values equal the system's own codes, so the glue can cast them to NTSTATUS unchanged.
constexpr uint32_t NIC_NT_SUCCESS = 0x00000000u;
constexpr uint32_t NIC_NT_PENDING = 0x00000103u;
constexpr uint32_t NIC_NT_UNSUCCESSFUL = 0xC0000001u;
constexpr uint32_t NIC_NT_NOT_IMPLEMENTED = 0xC0000002u;
constexpr uint32_t NIC_NT_INVALID_PARAMETER = 0xC000000Du;
constexpr uint32_t NIC_NT_NO_SUCH_DEVICE = 0xC000000Eu;
constexpr uint32_t NIC_NT_INSUFFICIENT_RESOURCES = 0xC000009Au;
constexpr uint32_t NIC_NT_BOARD_CONFLICT = 0xC0000108u;
constexpr uint32_t NIC_NT_INVALID_USER_BUFFER = 0xC00000E8u;
constexpr uint32_t NIC_NT_CANCELLED = 0xC0000120u;
// Added to a failure status by ClaimResources. It leaves the severity bits alone, so 0xC000009A
// becomes 0xE000009A and still fails NT_SUCCESS.
constexpr uint32_t NIC_RESOURCE_CONFLICT_BIT = 0x20000000u;
