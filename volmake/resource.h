// Resource and control ids of volmake's windows (shared with its tests).
#pragma once

#define IDD_MAIN 100
#define IDD_BYTES 101
#define IDD_GEOMETRY 102
#define IDD_DRIVETYPES 103
#define IDM_MAIN 110
#define IDM_FORM 111
#define IDM_DRIVETYPES 112

// The main window.
#define IDC_DESTINATION 1000
#define IDC_BROWSE 1001
#define IDC_LOADCONFIG 1002
#define IDC_HST 1003
#define IDC_TOTAL 1004
#define IDC_IMAGESIZE 1005
#define IDC_BUILD 1006
#define IDC_EXIT 1007
#define IDC_PROGRESSFRAME 1008
#define IDC_GAUGE 1009
#define IDC_SIZEFRAME 1010

// Menu commands of the main window.
#define IDM_SAVEAS 1100
#define IDM_BUILD 1101
#define IDM_EXIT 1102
#define IDM_SAVEONEXIT 1103
#define IDM_SAVENOW 1104
#define IDM_DEFAULTFOLDER 1105
#define IDM_ABOUT 1106

// The size forms: Accept (button and menu) and Cancel (IDCANCEL).
#define IDC_ACCEPT 1200
#define IDM_OPEN 1201
#define IDC_UNIT0 1210          // six size units, in order
#define IDC_BLOCKSIZE0 1220     // seven block sizes, 64 to 4096
#define IDC_BAD0 1230           // bad-sector types, none to RM80
#define IDC_COUNT 1240
#define IDC_TOTALBYTES 1241
#define IDC_FIELD0 1250         // heads, sectors, cylinders
#define IDC_SCROLL0 1260
#define IDC_GEOMETRYSIZE 1270
#define IDC_DRIVELIST 1280
#define IDC_DRIVESIZE 1281
