// The J11 memory step of start-up, after configuration pass 3: board type
// and logging parameters to the x86, then J11 memory sized, tested, cleared
// and loaded with the memory image.
#pragma once

// Returns only on success; a failing test, a command the x86 does not
// answer or an image that cannot be opened ends the program.
void SetUpJ11Memory();
