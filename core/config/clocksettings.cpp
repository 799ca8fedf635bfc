/*
 * Turns the clock lines of the configuration into frequencies and flags in gClock, reading their
 * tokens from the running reader. The limits in gClock have to be set before these functions run,
 * because each value is compared with them. Both passes parse a line in full, so a malformed one
 * is reported in whichever pass meets it first, while a value out of range is passed over in pass
 * 2 and reported in pass 3. J11Crystal and Performance write the same J11 fields, so the later
 * accepted line decides.
 */
#include "core/config/clocksettings.h"

#include <cstring>

#include "core/clock/clock.h"
#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/log/initmsg.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"

namespace {

// Relative speeds of the PDP-11 models; 0: the model's speed is unknown.
struct CpuModel {
  const char* name;
  // Multiplied by gClock.performanceFactor, this gives the J11 clock in MHz that matches the
  // model.
  double speed;
};
const CpuModel CPU_MODELS[] = {
    {"11/03", 0.2},  {"11/04", 0.6},  {"11/05", 0.5},  {"11/10", 0.5},  {"11/11", 0},   {"11/12", 0},
    {"11/13", 0},    {"11/15", 0.7},  {"11/20", 0.7},  {"11/21", 0},    {"11/23", 1.5}, {"11/24", 1.5},
    {"LSI/11", 0.5}, {"11/30", 0},    {"11/34", 0.7},  {"11/34c", 1.5}, {"11/35", 0.8}, {"11/40", 0.8},
    {"11/44", 5.3},  {"11/45", 8.5},  {"11/50", 0},    {"11/53", 3.8},  {"11/55", 8.5}, {"11/60", 5.6},
    {"11/65", 0},    {"11/68", 0},    {"11/70", 7.5},  {"11/72", 0},    {"11/73", 5.3}, {"11/74", 0},
    {"11/75", 0},    {"11/78", 0},    {"11/83", 9.0},  {"11/84", 9.0},  {"11/93", 9.0}, {"11/94", 9.0},
};
static_assert(sizeof CPU_MODELS / sizeof CPU_MODELS[0] == 36, "36 models");

// Allows a relative error of one millionth at both ends, so 33.33333 still passes against a
// maximum of 33.3333. The limits must be positive, or the factors would narrow the range.
bool InRange(double value, double minimum, double maximum) {
  return minimum * 0.999999 <= value && value <= maximum * 1.000001;
}

double ReadCrystal() {
  const char* token = ConfigRunningReader()->token;
  double value = 0;
  if (!ScanReal(token, &value)) ConfigError("Illegal real number: %s", token);
  return value;
}

// The line of the model's options: /Factor:<real>, the last one counts.
// Returns the factor; *text is the factor as written ("" when none).
double ReadFactor(char* text, size_t size) {
  double factor = 1.0;
  text[0] = 0;
  const char *name, *value;
  while (NextOption(&name, &value)) {
    if (CompareNoCase(name, "FACTOR") != 0) ConfigError("Illegal option");
    if (!ScanReal(value, &factor)) ConfigError("Expected a decimal number");
    // Written as a negation so that a value that is not a number is refused along with zero and
    // negative ones.
    if (!(factor > 0)) ConfigError("%s must be from %lf to %lf", name, 0.0, 0.0);
    // The text is kept for the log line, and an empty text later tells that no /Factor was given.
    CopyText(text, size, value);
  }
  // NextOption stops on "=": the setting's line has no second "=".
  if (ConfigRunningReader()->token[0]) ConfigError("Expected end of line");
  return factor;
}

void LogPerformance(const char* name, double factor, const char* factorText) {
  // The number decides, not the text: /Factor:1 logs the same line as no factor.
  if (factor == 1.0) {
    LogInitMessage("Performance set to an %s\n", name);
  } else {
    LogInitMessage("Performance set to %s times an %s\n", factorText, name);
  }
}

}  // namespace

void SettingX86Crystal(const SettingRow*) {
  double value = ReadCrystal();
  bool inRange = InRange(value, gClock.x86Minimum, gClock.x86Maximum);
  // A value out of range leaves the earlier clock and its flag untouched here; the same line comes
  // up again in pass 3.
  if (gSettings.currentPass == CONFIG_PASS_2 && inRange) {
    gClock.x86Crystal = value;
    gClock.x86NotGiven = false;
  } else if (gSettings.currentPass == CONFIG_PASS_3 && !inRange) {
    ConfigError("X86Crystal must be in the range %6.4f to %6.4f MHz", gClock.x86Minimum, gClock.x86Maximum);
  }
}

void SettingJ11Crystal(const SettingRow*) {
  double value = ReadCrystal();
  bool inRange = InRange(value, gClock.j11Minimum, gClock.j11Maximum);
  if (gSettings.currentPass == CONFIG_PASS_2 && inRange) {
    gClock.j11Crystal = value;
    gClock.j11NotGiven = false;
    // An explicit frequency cancels an earlier Performance Maximum.
    gClock.performanceMaximum = false;
  } else if (gSettings.currentPass == CONFIG_PASS_3 && !inRange) {
    ConfigError("J11Crystal must be in the range %6.4f to %6.4f MHz", gClock.j11Minimum, gClock.j11Maximum);
  }
}

void SettingPerformance(const SettingRow*) {
  ConfigReader* reader = ConfigRunningReader();
  bool pass2 = gSettings.currentPass == CONFIG_PASS_2;
  char name[CONFIG_TOKEN_SIZE * 2];
  // Copied because the next ConfigNextToken changes the reader's token; the buffer has room for
  // two tokens, joined below.
  CopyText(name, sizeof name, reader->token);
  bool isDefault = CompareNoCase(name, "Default") == 0;
  if (isDefault || CompareNoCase(name, "Maximum") == 0) {
    // Checked before the log line, as for a model: a bad line logs nothing.
    if (ConfigNextToken(reader)) ConfigError("Expected end of line");
    if (pass2) {
      // Maximum counts as a given J11 clock although no frequency is stored; performanceMaximum
      // stands in for it. Both words drop an x86 crystal set earlier.
      gClock.j11NotGiven = isDefault;
      gClock.performanceMaximum = !isDefault;
      gClock.x86NotGiven = true;
      LogPerformance(name, 1.0, "");
    }
    return;
  }
  bool pdp = CompareNoCase(name, "11") == 0, lsi = CompareNoCase(name, "LSI") == 0;
  if (pdp || lsi) {
    // '/' breaks tokens: 11/70 reads as "11" and "/70".
    if (!ConfigNextToken(reader)) ConfigError(pdp ? "Expected 11/xx" : "Expected LSI/xx");
    size_t used = strlen(name);
    CopyText(name + used, sizeof name - used, reader->token);
  }
  const CpuModel* model = nullptr;
  for (const CpuModel& m : CPU_MODELS) {
    if (CompareNoCase(m.name, name) == 0) model = &m;
  }
  // ConfigError has to end the run here, since model is used right after.
  if (!model) ConfigError("Unrecognized CPU");
  // Refusing speed 0 also keeps scale from being 0, by which the limits are divided below.
  if (model->speed == 0) ConfigError("Performance unknown for %s", name);
  char factorText[CONFIG_TOKEN_SIZE];
  double factor = ReadFactor(factorText, sizeof factorText);
  // With a performanceFactor of 2, an 11/70 gives scale 7.5 x 2 = 15, and /Factor:1.2 makes 18
  // MHz. Dividing a limit by scale turns it back into a factor: a J11 maximum of 18 allows up to
  // /Factor:1.2.
  double scale = model->speed * gClock.performanceFactor;
  double mhz = scale * factor;
  bool inRange = InRange(mhz, gClock.j11Minimum, gClock.j11Maximum);
  if (pass2) {
    if (inRange) {
      gClock.j11Crystal = mhz;
      gClock.j11NotGiven = false;
      gClock.performanceMaximum = false;
      gClock.x86NotGiven = true;
    }
    // Logged even when the clock is out of range; pass 3 then ends with the error.
    LogPerformance(name, factor, factorText);
  } else if (!inRange) {
    if (!factorText[0]) {
      ConfigError("The %s requires /Factor:%f to /Factor:%f for this board.\n"
                  "Please add /Factor or choose a different CPU.\n",
                  name, gClock.j11Minimum / scale, gClock.j11Maximum / scale);
    }
    ConfigError("The %s can only have /Factor:%f to /Factor:%f for this board.\n"
                "Please adjust /Factor or choose a different CPU.\n",
                name, gClock.j11Minimum / scale, gClock.j11Maximum / scale);
  }
}
