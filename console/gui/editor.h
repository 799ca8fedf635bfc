// The configuration editor: the EditCommand setting's command, given the
// configuration file, a line and a column; at most one editor at a time.
#pragma once
#include <cstdint>

// With an editor started here still running, its windows are restored and
// brought to the top and nothing is started. Otherwise the command line
// formatted from EditCommand ("NotePad %s" when none is set; the default
// is then kept as the setting) runs as a new process. A format with other
// conversions than the file name and two integers is refused with a
// message naming it; a failure to start shows nothing.
void EditConfiguration(const char* file, uint32_t line, uint32_t column);

// True while an editor started here runs.
bool EditorRunning();
