// Resource and command ids of the main program, shared by its resource
// script and its code (plain defines, so that the resource compiler reads
// them too).
#pragma once

#define IDR_FRAMEMENU 7000
#define IDI_FRAME 8000
#define IDI_CONSOLE 8001

// File
#define IDM_DUMPMEMORY 7110
#define IDM_EXIT 7120
#define IDM_RESTART 7130
// Edit
#define IDM_COPY 7210
#define IDM_PASTE 7220
#define IDM_CONFIGURATION 7230
#define IDM_ENABLEMENU 7240
#define IDM_PROPERTIES 7250
#define IDM_SWITCHES 7260
// Control
#define IDM_CONTINUE 7310
#define IDM_HALT 7320
#define IDM_REBOOT 7330
// Devices
#define IDM_DISKS 7410
#define IDM_TAPES 7420
#define IDM_CONSOLES 7430
#define IDM_PRINTERS 7440
// Window
#define IDM_CASCADE 7510
#define IDM_TILEVERT 7520
#define IDM_TILEHORZ 7530
#define IDM_ARRANGE 7540
#define IDM_INITMESSAGES 7550
// Help
#define IDM_ABOUT 7610
#define IDM_MANUAL 7620

// Front-panel controls that send WM_COMMAND to the frame.
#define IDC_PROGRESSLINE 9000
#define IDC_RUNHALT 9001
#define IDC_SWITCHES 9002

// The MDI client and the first console window's id.
#define IDC_MDICLIENT 1
#define IDM_FIRSTCHILD 10000
