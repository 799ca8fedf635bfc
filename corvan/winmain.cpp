// The product's entry point.
#include <windows.h>

#include "corvan/corvanmain.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) { return CorvanMain(instance, show); }
