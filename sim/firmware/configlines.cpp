// The configuration dialogue of the simulated x86: a device or setting
// line arrives token by token (the first with the command, each further one
// asked for with MBX_NEEDTOKEN and handed over with MBX_TOKENREADY, an empty
// token at the line's end). Each token is checked as it arrives, so an
// error names the token the host is on. The line's state stays between
// tokens, so that each token is taken whenever the program next looks, on
// whichever thread that is, and nothing waits for the host.
#include "core/util/strings.h"
#include "sim/firmware/devicekinds.h"
#include "sim/firmware/models.h"
#include "sim/firmware/x86state.h"

namespace {

// Setting lines the x86 knows; it takes the rest of such a line as it is.
const char* const SETTINGS[] = {"Qbus", "Unibus"};

std::string TokenFault(SimX86* x86, const std::string& token) {
  for (const SimTokenFault& fault : x86->options.tokenFaults) {
    if (fault.token == token) return fault.text;
  }
  return "";
}

// The first token: a device model, or a setting keyword.
std::string TakeFirst(SimConfigLine* s, const std::string& token) {
  if (s->command == MBX_SETTINGLINE) {
    for (const char* setting : SETTINGS) {
      if (CompareNoCase(setting, token.c_str()) == 0) return "";
    }
    return "Unknown setting: " + token;
  }
  s->model = SimFindModel(token.c_str());
  if (!s->model) return "Unknown device model: " + token;
  s->device.model = s->model->name;
  return "";
}

std::string TakeParameter(SimConfigLine* s, const std::string& token) {
  if (!s->model) return "";  // a setting line's rest
  std::string error = SimCheckParameter(*s->model, s->parameters, token);
  if (error.empty()) {
    s->parameters++;
    s->device.parameters.push_back(token);
  }
  return error;
}

uint16_t ReportedKind(SimX86* x86, const SimX86Device& device) {
  for (const SimKindFault& fault : x86->options.kindFaults) {
    if (CompareNoCase(fault.model.c_str(), device.model.c_str()) == 0) return fault.kind;
  }
  return device.kind;
}

void Finish(SimX86* x86, SimConfigLine* s, const std::string& error) {
  s->line.error = error;
  if (error.empty() && s->model) {
    SimX86Device& d = s->device;
    d.kind = s->model->kind;
    d.physicalUnit = X86ReadWord(x86, MailboxAt(offsetof(X86Mailbox, physicalUnit)));
    if (!SimBuildDeviceBlock(x86, &d)) {
      s->line.error = "Out of x86 memory for " + d.model;
    } else {
      d.kind = ReportedKind(x86, d);
      {
        std::lock_guard<SimLock> hold(x86->lock);
        d.id = x86->nextDeviceId++;
        x86->devices.push_back(d);
      }
      X86WriteWord(x86, MailboxAt(offsetof(X86Mailbox, deviceId)), d.id);
      X86WriteLong(x86, MailboxAt(offsetof(X86Mailbox, deviceBlock)), d.block);
      X86WriteWord(x86, MailboxAt(offsetof(X86Mailbox, deviceKind)), d.kind);
    }
  }
  {
    std::lock_guard<SimLock> hold(x86->lock);
    x86->lines.push_back(s->line);
  }
  if (s->line.error.empty()) X86Answer(x86, MBX_READY);
  else X86AnswerError(x86, s->line.error);
}

// The line's next step after a token: the error that ends it, the next
// token to ask for, or its end.
void Continue(SimX86* x86, SimConfigLine* s, const std::string& error) {
  if (error.empty() && (!s->ended || s->extraLeft > 0)) {
    if (s->ended) s->extraLeft--;
    X86Answer(x86, MBX_NEEDTOKEN);
    return;
  }
  s->open = false;
  Finish(x86, s, error);
}

std::string TakenToken(SimX86* x86, SimConfigLine* s) {
  std::string token = X86ReadText(x86, X86_TOKEN_TEXT_AT, X86_TOKEN_TEXT_SIZE);
  s->line.tokens.push_back(token);
  return token;
}

}  // namespace

void X86ServeConfigLine(SimX86* x86, uint16_t command) {
  SimConfigLine& s = x86->configLine;
  s = SimConfigLine{};
  s.open = true;
  s.command = s.line.command = command;
  s.extraLeft = x86->options.extraTokenRequests;
  std::string token = TakenToken(x86, &s);
  std::string error = TokenFault(x86, token);
  if (error.empty()) error = TakeFirst(&s, token);
  Continue(x86, &s, error);
}

void X86ServeConfigToken(SimX86* x86) {
  SimConfigLine& s = x86->configLine;
  std::string token = TakenToken(x86, &s);
  std::string error;  // past the line's end a token is only taken
  if (!s.ended && token.empty()) {
    s.ended = true;
    if (s.model) error = SimCheckParameterCount(*s.model, s.parameters);
  } else if (!s.ended) {
    error = TokenFault(x86, token);
    if (error.empty()) error = TakeParameter(&s, token);
  }
  Continue(x86, &s, error);
}
