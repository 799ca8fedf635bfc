// The device pass: the fourth reading of the configuration file, which
// creates the emulated devices. Each device line's type creates its unit,
// then the line's register part goes to the x86 token by token through the
// mailbox; the x86 answers with the class, id and device block of the board
// device it made. Other lines go to the x86 as setting lines. At the end the
// driver learns the bus type and enables the devices, every controller is
// reset, and the x86 is told to start.
#pragma once
#include <cstdint>

// Set by the CPU and ODT types' Create: a CPU line is required, and an ODT
// line on every board kind but 1.
extern bool gCpuUnitDefined;
extern bool gOdtUnitDefined;

// Called once by the start-up core after J11 memory set-up. Configuration
// errors mark the line (and the token being exchanged); a missing CPU or ODT
// line, an x86 that does not start or reports an error at the start end the
// program without a line reference.
void ConfigDevicePass();

// One exchange with the x86 about the running reader's current line,
// starting with its current token (MBX_DEVICELINE or MBX_SETTINGLINE).
// Returns when the x86 accepted the line; never returns on failure.
void SendLineToX86(uint16_t command);
