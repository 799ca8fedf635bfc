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

GuiProperties gProperties = DefaultGuiProperties();
uint32_t gConsolesMaximised;

uint32_t* PropertyOption(GuiProperties* p, int index) {
  uint32_t* order[PROPERTY_COUNT] = {
      &p->blinkMode,          &p->enableHaltRunButton, &p->enableSwitchesEdit,   &p->beepOnBell,
      &p->beepOnError,        &p->saveOnProgramExit,   &p->promptBeforeShutdown, &p->shutdownWhileRunning,
      &p->boldFont,           &p->reverseVideo,        &p->promptOnNtShutdown,   &p->italicFont,
  };
  return order[index];
}

void ParsePropertiesValue(const char* text, GuiProperties* properties) {
  int32_t numbers[PROPERTY_COUNT];
  int count = ParseNumberList(text, numbers, PROPERTY_COUNT);
  for (int i = 0; i < count; i++) *PropertyOption(properties, i) = static_cast<uint32_t>(numbers[i]);
}

void FormatPropertiesValue(const GuiProperties& properties, char* out, size_t size) {
  GuiProperties copy = properties;
  int32_t v[PROPERTY_COUNT];
  for (int i = 0; i < PROPERTY_COUNT; i++) v[i] = static_cast<int32_t>(*PropertyOption(&copy, i));
  snprintf(out, size, "%d %d %d %d %d %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
           v[9], v[10], v[11]);
}

void SetFontFace(GuiProperties* properties, const char* face) {
  CopyText(properties->fontFace, sizeof properties->fontFace, face);
}

bool ParseWindowValue(const char* text, FramePlacementValue* value) {
  int32_t n[6];
  if (ParseNumberList(text, n, 6) != 6) return false;
  *value = FramePlacementValue{n[0], n[1], n[2], n[3], n[4], n[5]};
  return true;
}

void FormatWindowValue(const FramePlacementValue& v, char* out, size_t size) {
  snprintf(out, size, "%d %d %d %d %d %d", v.showCommand, v.consolesMaximised, v.left, v.top, v.right, v.bottom);
}

int32_t StartShowCommand(int32_t startShow, int32_t stored) {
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
  snprintf(out, size, "%d %d %d %d %d %d %d", v.minimised, v.left, v.top, v.right, v.bottom, v.iconX, v.iconY);
}
