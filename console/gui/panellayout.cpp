/*
 * Places the strip's controls from left to right, carrying the right edge from one to the next so
 * that an absent control leaves no gap, and formats the octal texts shown in them.
 */
#include "console/gui/panellayout.h"

#include <algorithm>
#include <cstdio>

#include "console/gui/guitext.h"

PanelLayout ComputePanelLayout(const PanelMetrics& m, bool switchesAndLights, bool leds) {
  PanelLayout p{};
  p.stripHeight = m.charHeight + 5;
  p.controlHeight = m.charHeight + 2;
  p.controlTop = 3;
  p.button = PanelControl{true, 2, 2 * m.maxCharWidth + 4 + m.runningWidth};
  int right = p.button.x + p.button.width;
  if (switchesAndLights) {
    p.switches = PanelControl{true, right + 3, m.switchesWidth + 4};
    right = p.switches.x + p.switches.width;
    p.lights = PanelControl{true, right + 3, m.lightsWidth + 4};
    right = p.lights.x + p.lights.width;
  }
  if (leds) {
    p.leds = PanelControl{true, right + 3, m.ledsWidth + 4};
    right = p.leds.x + p.leds.width;
  }
  p.totalWidth = right + 2;
  // With a sizing frame 4 wide the fixed part is 2 * (2 * 4 + 4) + 328 = 352; a strip wider than
  // that raises the minimum, so its last control stays in view.
  p.minClientWidth = std::max(2 * (2 * m.sizingFrameWidth + 4) + 328, p.totalWidth);
  p.minClientHeight = 2 * (2 * m.sizingFrameHeight + 4 + m.captionHeight) + 104 + p.stripHeight;
  return p;
}

namespace {
void FormatField(const char* label, uint16_t value, int digits, char out[32]) {
  char octal[8];
  FormatOctal(value, octal, digits);
  // The precision ends the copy after digits characters, whatever follows them in octal.
  snprintf(out, 32, " %s: %.*s ", label, digits, octal);
}
}  // namespace

void FormatSwitchesField(uint16_t value, char out[32]) { FormatField("Switches", value, 6, out); }
void FormatLightsField(uint16_t value, char out[32]) { FormatField("Lights", value, 6, out); }
void FormatLedsField(uint16_t value, char out[32]) { FormatField("LEDs", value, 2, out); }
