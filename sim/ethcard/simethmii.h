// Inside the simulated card: its management interface and the routines
// its parts share.
#pragma once
#include "sim/ethcard/simethcard.h"

void SimEthPhyReset(SimEthPhy* phy);
void SimEthMiiWrite(SimEthCard* card, uint16_t lines);
uint16_t SimEthMiiRead(SimEthCard* card);
void SimEthSetPartnerLocked(SimEthCard* card, uint16_t abilities);
// Raises interrupt causes: shown when indicated, latched when enabled.
void SimEthRaise(SimEthCard* card, uint16_t bits);
