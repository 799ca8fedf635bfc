// Resource ids of the operator interface: dialog templates, their controls,
// the icons and the built-in splash bitmap. Shared by the resource script
// (gui.rc) and the code, so plain #defines only.
#pragma once

// Icons and the built-in splash bitmap (the program's own icons 8000, frame
// and About, and 8001, console windows, come with the program).
#define IDI_ABOUT 8000
#define IDI_QUESTION_MARK 8002  // Shutdown, Automatic Shutdown
#define IDI_WARNING_SIGN 8003   // Shutdown's warning line
#define IDI_FATAL_ERROR 8004    // Fatal Error
#define IDI_COMMAND_HELP 8005   // Command Line Help
#define IDB_SPLASH 8501      // built-in splash picture

// About Corvan/NT.
#define IDD_ABOUT 200
#define IDC_ABOUT_OK 201
#define IDC_ABOUT_ICON 202
#define IDC_ABOUT_PRODUCT 203
#define IDC_ABOUT_VERSION 204
#define IDC_ABOUT_BUILD 205

// Set Switches Value (modeless).
#define IDD_SWITCHES 300
#define IDC_SWITCHES_EDIT 301
#define IDC_SWITCHES_OK 302
#define IDC_SWITCHES_CANCEL 303
#define IDC_SWITCHES_APPLY 304

// Shutdown.
#define IDD_SHUTDOWN 400
#define IDC_SHUTDOWN_YES 405
#define IDC_SHUTDOWN_CANCEL 406

// Enable Menu.
#define IDD_ENABLEMENU 448
#define IDC_ENABLEMENU_OK 1601
#define IDC_ENABLEMENU_SAVE 1602
#define IDC_ENABLEMENU_CANCEL 1604
#define IDC_ENABLEMENU_RESET 1605

// Fatal Error (the main program's ids; the template takes others, see
// fataldlg.rc).
#define IDD_FATAL 500
#define IDC_FATAL_ICON 501
#define IDC_FATAL_TEXT 502
#define IDC_FATAL_SHUTDOWN 503
#define IDC_FATAL_MESSAGES 504
#define IDC_FATAL_EDITCNF 505
#define IDC_FATAL_RESTART 506

// Command Line Help.
#define IDD_HELP 600
#define IDC_HELP_TEXT 602
#define IDC_HELP_SHUTDOWN 603

// Initialization Messages.
#define IDD_INITMESSAGES 700
#define IDC_INITMESSAGES_TEXT 701
#define IDC_INITMESSAGES_CLOSE 702

// Automatic Shutdown.
#define IDD_AUTOSHUTDOWN 800
#define IDC_AUTOSHUTDOWN_TEXT 802
#define IDC_AUTOSHUTDOWN_SHUTDOWN 803

// The memory dump's extension of the save dialog, and its progress box.
#define IDD_DUMPOPTIONS 900
#define IDC_DUMP_J11_LABEL 902
#define IDC_DUMP_J11_COUNT 903
#define IDC_DUMP_X86_LABEL 905
#define IDC_DUMP_X86_COUNT 906
#define IDD_PROGRESS 100
#define IDC_PROGRESS_TEXT 101

// The splash fallback: a borderless popup with the built-in bitmap.
#define IDD_SPLASH 1000
#define IDC_SPLASH_PICTURE 1001

// Properties.
#define IDD_PROPERTIES 1100
#define IDC_PROP_OK 1101
#define IDC_PROP_CANCEL 1102
#define IDC_PROP_BLINK_GROUP 1110
#define IDC_PROP_BLINK_NEVER 1111
#define IDC_PROP_BLINK_FOREGROUND 1112
#define IDC_PROP_BLINK_ALWAYS 1113
#define IDC_PROP_HALTRUN 1121
#define IDC_PROP_SWITCHESEDIT 1122
#define IDC_PROP_BEEPBELL 1131
#define IDC_PROP_BEEPERROR 1132
#define IDC_PROP_SAVEONEXIT 1141
#define IDC_PROP_SAVENOW 1142
#define IDC_PROP_SHUTDOWNRUNNING 1151
#define IDC_PROP_PROMPTSHUTDOWN 1152
#define IDC_PROP_PROMPTNTSHUTDOWN 1153
#define IDC_PROP_REVERSE 1161
#define IDC_PROP_BOLD 1162
#define IDC_PROP_ITALIC 1163
#define IDC_PROP_FACE 1164
#define IDC_PROP_FONT 1165
#define IDC_PROP_APPLY 1166

// Front panel fields beside the progress line (9000), the Running/Halted
// button (9001) and the Switches field (9002), whose ids the frame's
// commands use.
#define IDC_LIGHTS 9003
#define IDC_LEDS 9004

// Enable Menu's check boxes, one per menu flag (menuflags.h gives the order).
#define IDC_EM_DUMPMEMORY 1611
#define IDC_EM_RESTART 1612
#define IDC_EM_EXIT 1613
#define IDC_EM_COPY 1621
#define IDC_EM_PASTE 1622
#define IDC_EM_CONFIGURATION 1623
#define IDC_EM_ENABLEMENU 1624
#define IDC_EM_PROPERTIES 1625
#define IDC_EM_SWITCHES 1626
#define IDC_EM_CONTINUE 1631
#define IDC_EM_HALT 1632
#define IDC_EM_REBOOT 1633
#define IDC_EM_DISKS 1641
#define IDC_EM_TAPES 1642
#define IDC_EM_CONSOLES 1643
#define IDC_EM_PRINTERS 1644
#define IDC_EM_ARRANGE 1645
#define IDC_EM_INITMESSAGES 1646
#define IDC_EM_CASCADE 1651
#define IDC_EM_TILEHORZ 1652
#define IDC_EM_TILEVERT 1653
#define IDC_EM_ABOUT 1661
#define IDC_EM_MANUAL 1662
