// The pipe terminal's configuration keywords: its ten settings (pass 1) and
// the Server prefix, and how the Password setting is kept out of sight.
#pragma once
#include <cstddef>

#include "core/config/settings.h"

// QuietMode, PriorityClass, Server, Title, EditCommand, SplashGraphic,
// SplashBorder, PasteDelays, User, Password; all of pass 1.
extern const SettingRow kTermlinkSettings[];

// The pipe prefix of a Server value: two backslashes in front unless there,
// a backslash at the end unless there, then "pipe\" unless the result
// already ends in "\pipe\" (any case). HOST, \\HOST\ and \\HOST\pipe all
// give \\HOST\pipe\. Freed by the caller.
char* ServerPipePrefix(const char* value);
// The full path of a pipe: the name itself when it begins with two
// backslashes, else the prefix and the name. Freed by the caller.
char* MakePipePath(const char* prefix, const char* name);
// The server part of a prefix: up to, not including, the first backslash
// after its first two characters ("\\HOST"). Freed by the caller.
char* PipeServerName(const char* prefix);

// The settings' handlers of their own.
void SettingServer(const SettingRow* row);
// User: Windows NT only, else "This option is only available under
// Windows/NT"; then as SettingString.
void SettingNtString(const SettingRow* row);
// Password: as SettingNtString, except that every copy but the one kept is
// wiped, the line itself included.
void SettingPassword(const SettingRow* row);

// The report filter (ConfigSetReportLineFilter): a line whose keyword is
// Password shows '*' for every character after it but blanks and the "=".
void MaskPasswordLine(char* line);

// Overwrites and frees the password (none: nothing).
void WipePassword();
// Overwrites size bytes so that the compiler keeps the stores.
void WipeMemory(void* memory, size_t size);
