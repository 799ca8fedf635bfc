// What a test needs to drive WRQTERM.exe, the terminal application stand-in.
#pragma once
#include <cstdint>

// The application's window class, of the "r?Window" kind a WRQ line looks for.
constexpr char WRQTERM_CLASS[] = "r1Window";

// WM_COPYDATA codes (dwData).
constexpr uintptr_t WRQTERM_TYPE = 1;        // type the bytes
constexpr uintptr_t WRQTERM_DISCONNECT = 2;  // end the connection
