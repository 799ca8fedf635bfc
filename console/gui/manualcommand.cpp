/*
 * Merges a registered open command and a document path into one newly allocated command line.
 */
#include "console/gui/manualcommand.h"

#include <cstdio>
#include <cstring>

#include "core/util/memory.h"

char* BuildManualCommand(const char* commandTemplate, const char* path) {
  // The 4 covers the longer form without a marker: a blank, two quotes and the terminator.
  size_t size = strlen(commandTemplate) + strlen(path) + 4;
  char* command = static_cast<char*>(Allocate(size));
  const char* marker = strstr(commandTemplate, "%1");
  if (marker)
    snprintf(command, size, "%.*s%s%s", static_cast<int>(marker - commandTemplate), commandTemplate, path,
             marker + 2);
  else
    snprintf(command, size, "%s \"%s\"", commandTemplate, path);
  return command;
}
