// The program's side of GPIB-32.DLL: each NI-488.2 call through an entry
// point resolved by name on its first use, and the process-wide copies of
// the library's ibsta, iberr and ibcntl taken after every call, which all
// GPIB code reads. When the library or an entry point cannot be found the
// call does nothing and the copies read ERR, EDVR and the system error.
#pragma once
#include <cstdint>

#include "devices/gpib/ni488.h"

struct GpibStatusCopies {
  uint32_t ibsta;
  int32_t iberr;
  uint32_t ibcntl;
};
extern GpibStatusCopies gIb;

// Finds an entry point or exported variable of the library by name; null
// with the system error in *error when the library or the name is missing.
typedef void* (*GpibResolver)(const char* name, uint32_t* error);
// The product's: loads GPIB-32.DLL by name on its first use.
void* GpibLibraryResolve(const char* name, uint32_t* error);
// Replaces the resolver (tests bind the bus model directly) and forgets
// every entry resolved so far.
void GpibSetResolver(GpibResolver resolver);

int NiClr(int ud);
int NiCmd(int ud, const void* buffer, long count);
int NiCmda(int ud, const void* buffer, long count);
int NiConfig(int ud, int option, int value);
int NiDev(int board, int pad, int sad, int tmo, int eot, int eos);
int NiEos(int ud, int v);
int NiEot(int ud, int v);
int NiIst(int ud, int v);
int NiLines(int ud, short* lines);
int NiLn(int ud, int pad, int sad, short* listener);
int NiNotify(int ud, int mask, NiNotifyCallback callback, void* refData);
int NiOnl(int ud, int v);
int NiPad(int ud, int v);
int NiPct(int ud);
int NiPpc(int ud, int v);
int NiRd(int ud, void* buffer, long count);
int NiRda(int ud, void* buffer, long count);
int NiRpp(int ud, char* result);
int NiRsc(int ud, int v);
int NiRsp(int ud, char* result);
int NiRsv(int ud, int v);
int NiSad(int ud, int v);
int NiSic(int ud);
int NiSre(int ud, int v);
int NiStop(int ud);
int NiWait(int ud, int mask);
int NiWrt(int ud, const void* buffer, long count);
int NiWrta(int ud, const void* buffer, long count);
