// The NI-488.2 programming interface of the GPIB driver library
// GPIB-32.DLL, as the NI-488 device type uses it: the calls, the bits of
// their status word, the error codes and the configuration options. The
// program binds the library by name at run time (gpibcalls.h); nothing here
// is linked against it.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#define NI_CALL __stdcall
#else
#define NI_CALL
#endif

constexpr char GPIB_LIBRARY[] = "GPIB-32.DLL";

// ibsta bits.
constexpr uint32_t IBSTA_ERR = 0x8000;
constexpr uint32_t IBSTA_TIMO = 0x4000;
constexpr uint32_t IBSTA_END = 0x2000;
constexpr uint32_t IBSTA_SRQI = 0x1000;
constexpr uint32_t IBSTA_RQS = 0x0800;
constexpr uint32_t IBSTA_CMPL = 0x0100;
constexpr uint32_t IBSTA_LOK = 0x0080;
constexpr uint32_t IBSTA_REM = 0x0040;
constexpr uint32_t IBSTA_CIC = 0x0020;
constexpr uint32_t IBSTA_ATN = 0x0010;
constexpr uint32_t IBSTA_TACS = 0x0008;
constexpr uint32_t IBSTA_LACS = 0x0004;
constexpr uint32_t IBSTA_DTAS = 0x0002;
constexpr uint32_t IBSTA_DCAS = 0x0001;

// iberr values.
constexpr int32_t NI_EDVR = 0;
constexpr int32_t NI_ECIC = 1;
constexpr int32_t NI_ENOL = 2;
constexpr int32_t NI_EADR = 3;
constexpr int32_t NI_EARG = 4;
constexpr int32_t NI_ESAC = 5;
constexpr int32_t NI_EABO = 6;
constexpr int32_t NI_ENEB = 7;
constexpr int32_t NI_EOIP = 10;
constexpr int32_t NI_ECAP = 11;
constexpr int32_t NI_EBUS = 14;
constexpr int32_t NI_ESTB = 15;
constexpr int32_t NI_ESRQ = 16;
constexpr int32_t NI_ETAB = 20;
constexpr int32_t NI_ELCK = 21;

// ibconfig options.
constexpr int32_t IBC_TMO = 3;
constexpr int32_t IBC_AUTOPOLL = 7;
constexpr int32_t IBC_CICPROT = 8;
constexpr int32_t IBC_IRQ = 9;
constexpr int32_t IBC_PP2 = 0x10;
constexpr int32_t IBC_TIMING = 0x11;
constexpr int32_t IBC_SENDLLO = 0x17;
constexpr int32_t IBC_SPOLLTIME = 0x18;
constexpr int32_t IBC_PPOLLTIME = 0x19;
constexpr int32_t IBC_ENDBITISNORMAL = 0x1A;
constexpr int32_t IBC_HSCABLELENGTH = 0x1F;

// iblines: the high byte holds the line states, the low byte which of them
// are valid; one bit per line in both.
constexpr uint16_t NI_LINE_EOI = 0x80;
constexpr uint16_t NI_LINE_ATN = 0x40;
constexpr uint16_t NI_LINE_SRQ = 0x20;
constexpr uint16_t NI_LINE_REN = 0x10;
constexpr uint16_t NI_LINE_IFC = 0x08;
constexpr uint16_t NI_LINE_NRFD = 0x04;
constexpr uint16_t NI_LINE_NDAC = 0x02;
constexpr uint16_t NI_LINE_DAV = 0x01;

// ibeos: the end-of-string byte in the low byte, and this bit to end reads
// on it.
constexpr int32_t NI_REOS = 0x0400;

// The arguments a notification callback gets when the library could not
// arm the notification again after an earlier callback.
constexpr uint32_t NI_REARM_FAILED_IBSTA = IBSTA_ERR;
constexpr uint32_t NI_REARM_FAILED_IBERR = NI_EDVR;
constexpr uint32_t NI_REARM_FAILED_IBCNTL = 0xE00A003F;

// The notification callback: called on a thread of the library when a
// condition of the armed mask holds; its result is the mask to arm again
// with (0: stay disarmed).
typedef int(NI_CALL* NiNotifyCallback)(int ud, int ibsta, int iberr, long ibcntl, void* refData);

// The calls, as the library exports them under these names.
typedef int(NI_CALL* NiIbUd)(int ud);                                  // ibclr ibpct ibsic ibstop
typedef int(NI_CALL* NiIbUdValue)(int ud, int v);                      // ibeos ibeot ibist ibonl ibpad ibppc ibrsc ibrsv ibsad ibsre ibwait
typedef int(NI_CALL* NiIbBuffer)(int ud, void* buffer, long count);    // ibcmd(a) ibrd(a) ibwrt(a)
typedef int(NI_CALL* NiIbConfig)(int ud, int option, int value);
typedef int(NI_CALL* NiIbDev)(int board, int pad, int sad, int tmo, int eot, int eos);
typedef int(NI_CALL* NiIbLines)(int ud, short* lines);
typedef int(NI_CALL* NiIbLn)(int ud, int pad, int sad, short* listener);
typedef int(NI_CALL* NiIbNotify)(int ud, int mask, NiNotifyCallback callback, void* refData);
typedef int(NI_CALL* NiIbByte)(int ud, char* result);                  // ibrpp ibrsp

// Names of the library's status variables.
constexpr char NI_IBSTA_EXPORT[] = "user_ibsta";
constexpr char NI_IBERR_EXPORT[] = "user_iberr";
constexpr char NI_IBCNTL_EXPORT[] = "user_ibcntl";
