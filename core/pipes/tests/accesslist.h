// The access list of a pipe as the system reads it back, one row per entry:
// "allow|deny all|read+write|other anonymous|network|users|system|admins|account".
#pragma once
#include <windows.h>

#include <string>
#include <vector>

std::vector<std::string> AccessList(HANDLE pipe);
