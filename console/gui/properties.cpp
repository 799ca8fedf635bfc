/*
 * Holds the options of the run and converts them, and the window placements, to lists of decimal
 * numbers and back. gProperties starts with the defaults; ParsePropertiesValue overwrites options
 * through the member pointers of gPropertyLayout, and FormatPropertiesValue walks the same layout,
 * so both directions keep one order. A program with its own layout has to set gPropertyLayout
 * before it calls either.
 */
#include "console/gui/properties.h"

#include <cstdio>

#include "console/gui/guitext.h"
#include "core/util/strings.h"

GuiProperties DefaultGuiProperties() {
  GuiProperties p{};
  p.blinkMode = BLINK_FOREGROUND;
  p.enableHaltRunButton = 0;
  p.enableSwitchesEdit = 0;
  p.beepOnBell = 1;
  p.beepOnError = 1;
  p.saveOnProgramExit = 1;
  p.promptBeforeShutdown = 1;
  p.shutdownWhileRunning = 1;
  p.boldFont = 0;
  p.reverseVideo = 0;
  p.promptOnNtShutdown = 1;
  p.italicFont = 0;
  CopyText(p.fontFace, sizeof p.fontFace, DEFAULT_FONT_FACE);
  return p;
}

// Filled by a call during static initialisation, so initialisers in other source files must not
// rely on it.
GuiProperties gProperties = DefaultGuiProperties();
uint32_t gConsolesMaximised;

uint32_t* PropertyOption(GuiProperties* p, int index) {
  // Built on each call because it points into the given object. The index is used as it comes and
  // must be 0 to 11.
  uint32_t* order[PROPERTY_COUNT] = {
      &p->blinkMode,          &p->enableHaltRunButton, &p->enableSwitchesEdit,   &p->beepOnBell,
      &p->beepOnError,        &p->saveOnProgramExit,   &p->promptBeforeShutdown, &p->shutdownWhileRunning,
      &p->boldFont,           &p->reverseVideo,        &p->promptOnNtShutdown,   &p->italicFont,
  };
  return order[index];
}

const PropertyLayout kCorvanPropertyLayout = {
    PROPERTY_COUNT,
    {&GuiProperties::blinkMode, &GuiProperties::enableHaltRunButton, &GuiProperties::enableSwitchesEdit,
     &GuiProperties::beepOnBell, &GuiProperties::beepOnError, &GuiProperties::saveOnProgramExit,
     &GuiProperties::promptBeforeShutdown, &GuiProperties::shutdownWhileRunning, &GuiProperties::boldFont,
     &GuiProperties::reverseVideo, &GuiProperties::promptOnNtShutdown, &GuiProperties::italicFont},
};
const PropertyLayout* gPropertyLayout = &kCorvanPropertyLayout;

void ParsePropertiesValue(const char* text, GuiProperties* properties) {
  const PropertyLayout& layout = *gPropertyLayout;
  int32_t numbers[PROPERTY_COUNT];
  int count = ParseNumberList(text, numbers, layout.count);
  // Under the main program's layout "2 1" sets blinkMode to 2 and enableHaltRunButton to 1. A -1
  // is kept as 0xFFFFFFFF, which PropertySet turns back to -1 and counts as not set.
  for (int i = 0; i < count; i++) properties->*layout.options[i] = static_cast<uint32_t>(numbers[i]);
}

void FormatPropertiesValue(const GuiProperties& properties, char* out, size_t size) {
  const PropertyLayout& layout = *gPropertyLayout;
  size_t used = 0;
  if (size) out[0] = 0;
  for (int i = 0; i < layout.count && used < size; i++) {
    // snprintf returns the length it wanted, so a text that does not fit pushes used to size or
    // beyond and ends the loop. With the defaults and size 4, used goes 1, 3, 5 and out holds "1
    // 0".
    int n = snprintf(out + used, size - used, i ? " %d" : "%d", static_cast<int32_t>(properties.*layout.options[i]));
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
}

void SetFontFace(GuiProperties* properties, const char* face) {
  CopyText(properties->fontFace, sizeof properties->fontFace, face);
}

bool ParseWindowValue(const char* text, FramePlacementValue* value) {
  int32_t n[6];
  // The numbers are gathered in n first, so a short list leaves the caller's value as it was.
  if (ParseNumberList(text, n, 6) != 6) return false;
  *value = FramePlacementValue{n[0], n[1], n[2], n[3], n[4], n[5]};
  return true;
}

void FormatWindowValue(const FramePlacementValue& v, char* out, size_t size) {
  snprintf(out, size, "%d %d %d %d %d %d", v.showCommand, v.consolesMaximised, v.left, v.top, v.right, v.bottom);
}

int32_t StartShowCommand(int32_t startShow, int32_t stored) {
  // A start command of 3 stays 3 whatever is stored; 1 with a stored 7 gives 1, and 10 with a
  // stored 3 gives 3.
  if (startShow != 1 && startShow != 10) return startShow;
  if (stored == 2 || stored == 7) return 1;
  return stored;
}

bool ParseConsolePlacementValue(const char* text, ConsolePlacementValue* value) {
  int32_t n[7];
  if (ParseNumberList(text, n, 7) != 7) return false;
  *value = ConsolePlacementValue{n[0], n[1], n[2], n[3], n[4], n[5], n[6]};
  return true;
}

void FormatConsolePlacementValue(const ConsolePlacementValue& v, char* out, size_t size) {
  // The order must match the indices n[0] to n[6] in ParseConsolePlacementValue.
  snprintf(out, size, "%d %d %d %d %d %d %d", v.minimised, v.left, v.top, v.right, v.bottom, v.iconX, v.iconY);
}
