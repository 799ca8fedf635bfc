// Halting, continuing and rebooting the J11, and the front-panel
// registers of the CPU control block: the core operations behind the
// menus, the front panel and the remote-control pipe (GUI thread), and the
// exit path's halt.
#pragma once
#include <cstdint>

// True once the J11 reported a halt. Without a CPU unit no J11 runs under
// this program, so there is nothing to halt: true.
bool IsJ11Halted();

// When running: gives the board monitor 101 ticks to see the halt, and asks
// the x86 to halt the J11.
void HaltJ11();
// When halted: gives the monitor 101 ticks to see the J11 run again, and
// releases the halt. With a debugger on the ODT console: its key ring is
// emptied and given Ctrl+C, ESC and 'P' instead.
void ContinueJ11();
// Loads the J11 memory image afresh (fatal when it cannot), releases the
// halt and boots the J11. With a debugger on the ODT console: its key ring
// is emptied and given Ctrl+C, ESC and 'E' instead.
void RebootJ11();

// The panel registers; 0 when the control block has no such register.
uint16_t ReadLeds();
uint16_t ReadLights();
uint16_t ReadSwitches();
// Ignored when the control block has no switch register.
void WriteSwitches(uint16_t value);
