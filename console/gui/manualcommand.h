// The command line that shows the user's manual with the program Windows
// has registered for its file type.
#pragma once

// The template with its first "%1" replaced by the path; without "%1", the
// template, a blank and the path in double quotes. Freed by the caller with
// FreeMemory.
char* BuildManualCommand(const char* commandTemplate, const char* path);
