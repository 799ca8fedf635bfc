// Resource ids of the unit dialogs: the two lists, the two mount dialogs and
// the connect or capture dialog. Shared by unitdialogs.rc and the code, so
// plain #defines only.
#pragma once

// Disks / Tapes list.
#define IDD_STORAGEUNITS 1200
#define IDC_SU_NAMEHEADER 1201
#define IDC_SU_LIST 1202
#define IDC_SU_DONE 1203
#define IDC_SU_CHANGE 1204

// Mount/Dismount Disk Unit (1300) and Tape Unit (1301).
#define IDD_MOUNTDISK 1300
#define IDD_MOUNTTAPE 1301
#define IDC_MOUNT_ACCESS 1302
#define IDC_MOUNT_FILE 1303
#define IDC_MOUNT_BROWSE 1304
#define IDC_MOUNT_FILESIZE 1305
#define IDC_MOUNT_NOTIFY 1306
#define IDC_MOUNT_SIZERADIO 1307
#define IDC_MOUNT_SIZE 1308
#define IDC_MOUNT_UNITLABEL 1309
#define IDC_MOUNT_WRITEPROTECT 1310
#define IDC_MOUNT_WRITEBACK 1311
#define IDC_MOUNT_ACTION 1313
#define IDC_MOUNT_CLOSE 1314
#define IDC_MOUNT_RX50 1315
#define IDC_MOUNT_CANCEL 1316
#define IDC_MOUNT_UNITNAME 1317

// Consoles / Printers list.
#define IDD_CHARUNITS 1400
#define IDC_CU_NAMEHEADER 1401
#define IDC_CU_LIST 1402
#define IDC_CU_CHANGE 1403
#define IDC_CU_DONE 1404
#define IDC_CU_STATUSHEADER 1407
#define IDC_CU_FILEHEADER 1408

// Connect or capture.
#define IDD_CHARCHANGE 1500
#define IDC_CC_UNITNAME 1501
#define IDC_CC_ACCESS 1502
#define IDC_CC_FILE 1503
#define IDC_CC_BROWSE 1504
#define IDC_CC_MODE 1505
#define IDC_CC_ACTION 1506
#define IDC_CC_CLOSE 1507
#define IDC_CC_CANCEL 1508
