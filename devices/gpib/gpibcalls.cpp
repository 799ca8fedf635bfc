/*
 * Makes every driver call in one fixed sequence: find the entry point, call it, then copy the
 * library's three status variables into gIb. The Ni wrappers choose an entry and a function type,
 * and the lookup, the cached pointers and the handling of a missing entry are shared beneath them.
 * Only the lookup runs under the binding's mutex, which is released before the driver is called,
 * so a call that blocks doesn't hold up another thread's lookup.
 */
#include "devices/gpib/gpibcalls.h"

#include <mutex>

// Holds the outcome of the latest call only. Read it before the next Ni call, which overwrites all
// three fields whether it reaches the driver or not.
GpibStatusCopies gIb;

namespace {

enum Entry {
  E_CLR, E_CMD, E_CMDA, E_CONFIG, E_DEV, E_EOS, E_EOT, E_IST, E_LINES, E_LN, E_NOTIFY, E_ONL, E_PAD, E_PCT, E_PPC,
  E_RD, E_RDA, E_RPP, E_RSC, E_RSP, E_RSV, E_SAD, E_SIC, E_SRE, E_STOP, E_WAIT, E_WRT, E_WRTA, ENTRY_COUNT
};

// Indexed by Entry, so both lists must keep the same order: E_NOTIFY is 10 and picks "ibnotify". A
// name out of place would be called through the wrong function type.
const char* const ENTRY_NAMES[ENTRY_COUNT] = {
    "ibclr", "ibcmd", "ibcmda", "ibconfig", "ibdev", "ibeos", "ibeot", "ibist", "iblines", "ibln",
    "ibnotify", "ibonl", "ibpad", "ibpct", "ibppc", "ibrd", "ibrda", "ibrpp", "ibrsc", "ibrsp",
    "ibrsv", "ibsad", "ibsic", "ibsre", "ibstop", "ibwait", "ibwrt", "ibwrta"};

// The library's status variables and the entries found so far. Calls come
// from the request thread and the notification threads, each under the
// GPIB lock, and from Create on the main thread; the mutex keeps the
// resolution itself safe whatever the caller holds.
struct Binding {
  std::mutex lock;
  GpibResolver resolver = GpibLibraryResolve;
  bool variablesFound = false;
  int* ibsta = nullptr;
  int* iberr = nullptr;
  long* ibcntl = nullptr;
  void* entries[ENTRY_COUNT] = {};
};

Binding& TheBinding() {
  static Binding binding;
  return binding;
}

// Leaves gIb looking like a failed driver call, so callers need only their usual ERR test.
void Missing(uint32_t error) {
  gIb.ibsta = IBSTA_ERR;
  gIb.iberr = NI_EDVR;
  gIb.ibcntl = error;
}

// The entry, with the status variables; null after Missing.
void* Resolve(Entry entry) {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> hold(b.lock);
  uint32_t error = 0;
  // The variables come first because Copy dereferences all three without a null test. A failed
  // search isn't remembered, so the next call tries again.
  if (!b.variablesFound) {
    b.ibsta = static_cast<int*>(b.resolver(NI_IBSTA_EXPORT, &error));
    if (b.ibsta) b.iberr = static_cast<int*>(b.resolver(NI_IBERR_EXPORT, &error));
    if (b.iberr) b.ibcntl = static_cast<long*>(b.resolver(NI_IBCNTL_EXPORT, &error));
    b.variablesFound = b.ibcntl != nullptr;
    if (!b.variablesFound) {
      Missing(error);
      return nullptr;
    }
  }
  if (!b.entries[entry]) b.entries[entry] = b.resolver(ENTRY_NAMES[entry], &error);
  if (!b.entries[entry]) Missing(error);
  return b.entries[entry];
}

int Copy(int result) {
  Binding& b = TheBinding();
  // Keeps the low 16 bits, so a sign-extended 0xFFFF8100 is stored as 0x8100.
  gIb.ibsta = static_cast<uint32_t>(*b.ibsta) & 0xFFFF;
  gIb.iberr = *b.iberr;
  gIb.ibcntl = static_cast<uint32_t>(*b.ibcntl);
  return result;
}

// F is applied to an untyped address, so the compiler can't check it against the export; it must
// match the real signature and calling convention.
template <typename F, typename... A>
int Call(Entry entry, A... arguments) {
  void* address = Resolve(entry);
  if (!address) return static_cast<int>(IBSTA_ERR);
  return Copy(reinterpret_cast<F>(address)(arguments...));
}

}  // namespace

void GpibSetResolver(GpibResolver resolver) {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> hold(b.lock);
  b.resolver = resolver;
  b.variablesFound = false;
  // Pointers from the previous resolver must not outlive it, so the next call looks everything up
  // again.
  b.ibsta = b.iberr = nullptr;
  b.ibcntl = nullptr;
  for (void*& e : b.entries) e = nullptr;
}

int NiClr(int ud) { return Call<NiIbUd>(E_CLR, ud); }
int NiCmd(int ud, const void* buffer, long count) { return Call<NiIbBuffer>(E_CMD, ud, const_cast<void*>(buffer), count); }
int NiCmda(int ud, const void* buffer, long count) { return Call<NiIbBuffer>(E_CMDA, ud, const_cast<void*>(buffer), count); }
int NiConfig(int ud, int option, int value) { return Call<NiIbConfig>(E_CONFIG, ud, option, value); }
int NiDev(int board, int pad, int sad, int tmo, int eot, int eos) {
  void* address = Resolve(E_DEV);
  // The result here is a descriptor, not a status word, so failure is -1; IBSTA_ERR would read as
  // a positive descriptor.
  if (!address) return -1;
  return Copy(reinterpret_cast<NiIbDev>(address)(board, pad, sad, tmo, eot, eos));
}
int NiEos(int ud, int v) { return Call<NiIbUdValue>(E_EOS, ud, v); }
int NiEot(int ud, int v) { return Call<NiIbUdValue>(E_EOT, ud, v); }
int NiIst(int ud, int v) { return Call<NiIbUdValue>(E_IST, ud, v); }
int NiLines(int ud, short* lines) { return Call<NiIbLines>(E_LINES, ud, lines); }
int NiLn(int ud, int pad, int sad, short* listener) { return Call<NiIbLn>(E_LN, ud, pad, sad, listener); }
int NiNotify(int ud, int mask, NiNotifyCallback callback, void* refData) {
  return Call<NiIbNotify>(E_NOTIFY, ud, mask, callback, refData);
}
int NiOnl(int ud, int v) { return Call<NiIbUdValue>(E_ONL, ud, v); }
int NiPad(int ud, int v) { return Call<NiIbUdValue>(E_PAD, ud, v); }
int NiPct(int ud) { return Call<NiIbUd>(E_PCT, ud); }
int NiPpc(int ud, int v) { return Call<NiIbUdValue>(E_PPC, ud, v); }
int NiRd(int ud, void* buffer, long count) { return Call<NiIbBuffer>(E_RD, ud, buffer, count); }
// Returns while the transfer may still be running, so the buffer must stay valid until it
// completes or is stopped.
int NiRda(int ud, void* buffer, long count) { return Call<NiIbBuffer>(E_RDA, ud, buffer, count); }
int NiRpp(int ud, char* result) { return Call<NiIbByte>(E_RPP, ud, result); }
int NiRsc(int ud, int v) { return Call<NiIbUdValue>(E_RSC, ud, v); }
int NiRsp(int ud, char* result) { return Call<NiIbByte>(E_RSP, ud, result); }
int NiRsv(int ud, int v) { return Call<NiIbUdValue>(E_RSV, ud, v); }
int NiSad(int ud, int v) { return Call<NiIbUdValue>(E_SAD, ud, v); }
int NiSic(int ud) { return Call<NiIbUd>(E_SIC, ud); }
int NiSre(int ud, int v) { return Call<NiIbUdValue>(E_SRE, ud, v); }
int NiStop(int ud) { return Call<NiIbUd>(E_STOP, ud); }
// A mask of 0 doesn't wait; it just refreshes the status.
int NiWait(int ud, int mask) { return Call<NiIbUdValue>(E_WAIT, ud, mask); }
int NiWrt(int ud, const void* buffer, long count) { return Call<NiIbBuffer>(E_WRT, ud, const_cast<void*>(buffer), count); }
int NiWrta(int ud, const void* buffer, long count) { return Call<NiIbBuffer>(E_WRTA, ud, const_cast<void*>(buffer), count); }
