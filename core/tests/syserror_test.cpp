// The system's text for an error code, and the reason a message gives when
// the system has none.
#include "core/log/syserror.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/platform/platform.h"

namespace {

// A system with a text for code 5 alone, ended as the system ends its texts.
char* TextOfFive(uint32_t code) {
  if (code != 5) return nullptr;
  static const char kText[] = "Access is denied.\r\n";
  char* text = static_cast<char*>(malloc(sizeof kText));
  memcpy(text, kText, sizeof kText);
  return text;
}
void FreeText(char* text) { free(text); }

TEST(SystemErrorReason, TheSystemsTextOrTheNumberWhereItHasNone) {
  HostPlatform table = *gHost;
  table.ErrorText = TextOfFive;
  table.FreeErrorText = FreeText;
  const HostPlatform* saved = gHost;
  gHost = &table;
  struct Case {
    uint32_t code;
    const char* message;
    const char* reason;
  } cases[] = {
      {5, "Access is denied.", "Access is denied."},
      {2404, "", "Error 2404"},
      {0xC0000022, "", "Error 3221225506"},
      {0, "", "Error 0"},
  };
  for (const Case& c : cases) {
    char text[64];
    EXPECT_STREQ(SystemErrorMessage(c.code, text, sizeof text), c.message) << c.code;
    EXPECT_STREQ(SystemErrorReason(c.code, text, sizeof text), c.reason) << c.code;
  }
  char small[8];
  EXPECT_STREQ(SystemErrorReason(2404, small, sizeof small), "Error 2");
  EXPECT_STREQ(SystemErrorReason(5, small, sizeof small), "Access ");
  gHost = saved;
}

}  // namespace
