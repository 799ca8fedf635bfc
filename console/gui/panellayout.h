// The front panel's strip along the frame's bottom edge: where its controls
// stand and how small the frame may become, from the system font's metrics.
#pragma once
#include <cstdint>

// Metrics in pixels: the system font's character height and maximum width,
// the widths of the texts the layout is made of, and the system's sizes.
struct PanelMetrics {
  int charHeight;
  int maxCharWidth;
  int runningWidth;   // "Running"
  int switchesWidth;  // " Switches: 000000 "
  int lightsWidth;    // " Lights: 000000 "
  int ledsWidth;      // " LEDs: 00 "
  int sizingFrameWidth, sizingFrameHeight, captionHeight;
};

struct PanelControl {
  bool present;
  int x, width;
};

struct PanelLayout {
  int stripHeight;    // character height + 5
  int controlHeight;  // character height + 2
  int controlTop;     // from the strip's top: 3
  PanelControl button, switches, lights, leds;
  int totalWidth;         // the right edge of the last control and its margin
  int minClientWidth;     // before the frame's borders are added
  int minClientHeight;
};

// Switches and Lights stand on the panel when the CPU control block has
// their registers, the LEDs when it has theirs.
PanelLayout ComputePanelLayout(const PanelMetrics& metrics, bool switchesAndLights, bool leds);

// Field texts, with their values in octal (the lowest digits).
void FormatSwitchesField(uint16_t value, char out[32]);
void FormatLightsField(uint16_t value, char out[32]);
void FormatLedsField(uint16_t value, char out[32]);
