// Resource, control and command ids of Textwell (shared with its tests).
#pragma once

#define IDM_TEXTWELL 100
#define IDA_TEXTWELL 101
#define IDD_INPUT 102

#define IDC_FILEPATH 1000
#define IDC_READONLY 1001
#define IDC_BROWSE 1002
#define IDC_EXIT 1003
#define IDC_TEXT 1004
// The question box's two controls; its dialog template must use these ids for QuestionProc to
// reach them.
#define IDC_PROMPT 1010
#define IDC_ANSWER 1011

#define ID_FILEOPEN 2000
#define ID_FILESAVE 2001
#define ID_FILESAVEAS 2002
#define ID_FILEPRINT 2003
#define ID_FILECLOSE 2004
#define ID_FILEMANUAL 2005
#define ID_FILELAUNCH 2006
#define ID_FILEEXIT 2007
// Base of a range: the entry's index is added, so 2011 opens the second most recent file. Keep
// 2011 to 2014 free of other commands.
#define ID_HISTORY0 2010  // the five recent files
#define ID_EDITFONT 2020
#define ID_EDITCOPY 2021
#define ID_EDITCUT 2022
#define ID_EDITSELECTALL 2023
#define ID_EDITPASTE 2024
#define ID_EDITCOMMENT 2025
#define ID_SEARCHFIND 2026
#define ID_SEARCHFINDNEXT 2027
#define ID_HELPABOUT 2030
#define ID_HELPDISPLAY 2031
#define ID_MANUAL 2032
#define ID_MODIFIED 2033
