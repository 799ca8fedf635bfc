// Resource and command ids of the pipe terminal, shared by its resource
// script and its code (plain defines, so that the resource compiler reads
// them too). Its dialogs take the operator interface's ids (guiids.h).
#pragma once

#define IDR_TERMLINKMENU 7000
#define IDI_TERMLINK_FRAME 8000
#define IDI_TERMLINK_CONSOLE 8001

// File
#define IDM_TL_EXIT 7110
#define IDM_TL_RESTART 7120
// Edit
#define IDM_TL_COPY 7210
#define IDM_TL_PASTE 7220
#define IDM_TL_CONFIGURATION 7230
#define IDM_TL_PROPERTIES 7240
// Consoles: never enabled.
#define IDM_TL_CAPTURE 7310
#define IDM_TL_CONNECT 7320
// Window
#define IDM_TL_CASCADE 7410
#define IDM_TL_TILEHORZ 7420
#define IDM_TL_TILEVERT 7430
#define IDM_TL_ARRANGE 7440
// Help
#define IDM_TL_ABOUT 7510

// The Fatal Error dialog's Edit Cnf button (the dialog has no Messages).
#define IDC_TL_FATAL_EDITCNF 504

// The MDI client and the first console window's id.
#define IDC_TL_MDICLIENT 1
#define IDM_TL_FIRSTCHILD 10000
