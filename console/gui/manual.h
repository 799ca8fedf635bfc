// The user's manual USERMAN.DOC, shown by the program Windows has
// registered for .doc files; one viewer at a time.
#pragma once

// 1 when the manual can be shown (also while a viewer runs), else 0; the
// command line is built afresh on each call.
int FindUserManual();
// Brings a running viewer's windows to the top, or starts the viewer.
void ViewUserManual();
