// The simulated firmware's side of the DEQNA: a device block whose first
// eight bytes take the host's transmit completion record (the PDP-11
// address of the frame's status word 1, then status words 1 and 2). When
// the host posts NETTXDONE, the firmware stores the two status words in
// the PDP-11's descriptor and answers with the NETTXDONE request naming
// the descriptor after it, as the board's DEQNA does; so frames queued by
// a test go out one after another without the test's help.
#pragma once
#include <cstdint>

struct SimX86;
struct BoardEvent;

constexpr uint16_t SIM_NETWORK_BLOCK_SIZE = 16;
constexpr uint16_t SIM_NETWORK_EVENT_TXDONE = 26;
constexpr uint16_t SIM_NETWORK_REQUEST_TXDONE = 26;

// An event the host posted; the firmware acts on NETTXDONE of a network unit.
void SimNetworkEvent(SimX86* x86, const BoardEvent* event);
