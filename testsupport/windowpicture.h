// Pictures of windows for a person to look at: taken off the display and
// saved as BMP files in the build tree's artifacts folder, out of the
// repository.
#pragma once
#include <windows.h>

#include <string>

// The window as the display shows it, repainted first, saved as name.bmp;
// false when it could not be taken.
bool SaveScreenshot(HWND window, const std::string& name);
