// The operator's properties: display and behaviour options of the main
// program, the console font, and the frame's placement, as they live for the
// run and as the registry stores them (key Software\Pellix Data\Corvan or
// the properties subkey of the command line).
//
// Start-up reads them once (LoadGuiSettings, before the frame is shown);
// Save Now, a saving exit and the remote-control pipe's exit write them
// (SaveGuiSettings). The console windows read the font and display options
// from gProperties and the consoles-maximised flag from gConsolesMaximised.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int PROPERTY_COUNT = 12;
constexpr size_t FONT_FACE_SIZE = 32;         // 31 characters and the terminator
constexpr size_t REGISTRY_VALUE_SIZE = 81;    // longer stored values are ignored
constexpr char DEFAULT_FONT_FACE[] = "Lucida Console";

enum BlinkMode : uint32_t {
  BLINK_NEVER = 0,
  BLINK_FOREGROUND = 1,  // while the frame is active
  BLINK_ALWAYS = 2,
};

// The 12 options in their stored order (each 0 or 1, blink mode 0-2), then
// the console font's face name.
struct GuiProperties {
  uint32_t blinkMode;
  uint32_t enableHaltRunButton;    // a click on the panel's button halts or continues
  uint32_t enableSwitchesEdit;     // a click on the panel's Switches opens the Switches dialog
  uint32_t beepOnBell;
  uint32_t beepOnError;
  uint32_t saveOnProgramExit;
  uint32_t promptBeforeShutdown;
  uint32_t shutdownWhileRunning;
  uint32_t boldFont;
  uint32_t reverseVideo;
  uint32_t promptOnNtShutdown;
  uint32_t italicFont;
  char fontFace[FONT_FACE_SIZE];
};

// The options of the run: defaults, then the registry, then the dialog.
extern GuiProperties gProperties;
// The console windows are shown maximised (kept by the frame, stored in
// the registry value Window).
extern uint32_t gConsolesMaximised;

GuiProperties DefaultGuiProperties();

// An option counts as set at 1 or more.
inline bool PropertySet(uint32_t option) { return static_cast<int32_t>(option) >= 1; }

// The option of index 0-11 in stored order.
uint32_t* PropertyOption(GuiProperties* properties, int index);

// Which options the value "Properties" holds, in its order: the main
// program's 12, or another program's own (the pipe terminal's 9).
struct PropertyLayout {
  int count;  // at most PROPERTY_COUNT
  uint32_t GuiProperties::*options[PROPERTY_COUNT];
};
extern const PropertyLayout kCorvanPropertyLayout;
// The layout in force; the main program's unless a program sets its own.
extern const PropertyLayout* gPropertyLayout;

// Value "Properties", in the layout in force: as many options as numbers
// parse are taken, in order; the rest keep their values.
void ParsePropertiesValue(const char* text, GuiProperties* properties);
void FormatPropertiesValue(const GuiProperties& properties, char* out, size_t size);

// Value "Font": the face name, cut to 31 characters.
void SetFontFace(GuiProperties* properties, const char* face);

// Value "Window": the frame's show command, the consoles-maximised flag and
// the frame's normal rectangle.
struct FramePlacementValue {
  int32_t showCommand;
  int32_t consolesMaximised;
  int32_t left, top, right, bottom;
};
// False (and nothing taken) unless all six numbers parse.
bool ParseWindowValue(const char* text, FramePlacementValue* value);
void FormatWindowValue(const FramePlacementValue& value, char* out, size_t size);

// The frame's show command at start: with the program started normally (1)
// or by default (10) the stored one, a stored minimised one (2 or 7) shown
// normally; any other start show command is kept.
int32_t StartShowCommand(int32_t startShow, int32_t stored);

// A console window's value: minimised flag, normal rectangle, icon position.
struct ConsolePlacementValue {
  int32_t minimised;
  int32_t left, top, right, bottom;
  int32_t iconX, iconY;
};
bool ParseConsolePlacementValue(const char* text, ConsolePlacementValue* value);
void FormatConsolePlacementValue(const ConsolePlacementValue& value, char* out, size_t size);
