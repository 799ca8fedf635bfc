// Replacing a file whole by a complete new one, as the write-back of disk,
// PROM and EEPROM images does.
#pragma once
#include <cstdint>

// Puts the file at replacement in the place of target, keeping target's
// attributes and access rights (a missing target is simply created). False
// with the system error when it cannot, for instance while another process
// holds target open: target is then as it was, and replacement still there.
bool ReplaceFileKeepingAttributes(const char* replacement, const char* target, uint32_t* error);
