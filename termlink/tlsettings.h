// The pipe terminal's configuration keywords: its ten settings (pass 1) and
// the Server prefix, and how the Password setting is kept out of sight.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/config/settings.h"

// QuietMode, PriorityClass, Server, Title, EditCommand, SplashGraphic,
// SplashBorder, PasteDelays, User, Password; all of pass 1.
extern const SettingRow kTermlinkSettings[];

// One pass over the configuration file (gSettings.configPath) with the
// running reader: the settings in pass 1; in pass 2 each CON line handed to
// conLine, which reads the rest of the line ("Expected end of line" when it
// leaves some); any other keyword is "Unknown configuration command".
void TermlinkSettingsPass(uint32_t pass, void (*conLine)());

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
// wiped: the value is blanked in the line, which is read on past it as any
// other (a remark after the value ends it).
void SettingPassword(const SettingRow* row);

// The report filter (ConfigSetReportLineFilter), on the report's copy of the
// line: a line that the reader takes for a Password line shows '*' for
// every character after its keyword but blanks and the "=". The keyword is
// the line's first token as the reader takes it, however it is written
// (quoted, escaped, after a carriage return). When in doubt the line is
// masked too: a first token that begins with the word Password run together
// with more ("Password=value") keeps only a plainly written "Password" and
// its "=", and one that cannot be read (a quoting error) but may begin with
// the keyword keeps nothing but blanks.
void MaskPasswordLine(ConfigReader* reader, char* line);

// Overwrites and frees the password (none: nothing).
void WipePassword();
// Overwrites size bytes so that the compiler keeps the stores.
void WipeMemory(void* memory, size_t size);
