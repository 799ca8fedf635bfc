// The calls of EVTLATCH.DLL, as a program binds them by name: the first
// names, with the caller removing the arguments.
#pragma once
#include <cstdint>

#include "evtlatch/evtlatchrecords.h"

extern "C" {
typedef int(__cdecl* EvlGetMaxCardsCall)();
typedef int(__cdecl* EvlGetCardsCall)(CardList* list);               // nonzero on success
typedef int(__cdecl* EvlGetDataCall)(InterruptData* data);           // nonzero when data arrived
typedef int(__cdecl* EvlGetLastDataCall)(InterruptData* data);       // nonzero on success
typedef uint32_t(__cdecl* EvlAbortRequestCall)();                    // nonzero on success
}
