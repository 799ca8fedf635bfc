// Hardware bring-up, after configuration pass 2 and the bus log: logic
// images, x86 memory, the x86 program and its mailbox, the board interrupt,
// and the first commands to the x86 (board revision, clocks, serial number,
// temperature). Every step reports its progress as a start-up message.
#pragma once

// Returns only on success; every failure ends the program with its message.
void BringUpHardware();
