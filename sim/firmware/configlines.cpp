// The configuration dialogue of the simulated x86: a device or setting
// line arrives token by token (the first with the command, each further one
// asked for with MBX_NEEDTOKEN and handed over with MBX_TOKENREADY, an empty
// token at the line's end). Each token is checked as it arrives, so an
// error names the token the host is on.
#include <windows.h>

#include "core/util/strings.h"
#include "sim/firmware/devicekinds.h"
#include "sim/firmware/models.h"
#include "sim/firmware/x86state.h"

namespace {

constexpr uint32_t TOKEN_WAIT_MS = 5000;  // the host gives up long before

// Setting lines the x86 knows; it takes the rest of such a line as it is.
const char* const SETTINGS[] = {"Qbus", "Unibus"};

// The line being read and what it has become so far.
struct LineState {
  uint16_t command;
  const SimDeviceModel* model = nullptr;
  size_t parameters = 0;
  SimX86Device device{};
  SimX86Line line;
};

std::string TokenFault(SimX86* x86, const std::string& token) {
  for (const SimTokenFault& fault : x86->options.tokenFaults) {
    if (fault.token == token) return fault.text;
  }
  return "";
}

// The first token: a device model, or a setting keyword.
std::string TakeFirst(LineState* s, const std::string& token) {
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

std::string TakeParameter(LineState* s, const std::string& token) {
  if (!s->model) return "";  // a setting line's rest
  std::string error = SimCheckParameter(*s->model, s->parameters, token);
  if (error.empty()) {
    s->parameters++;
    s->device.parameters.push_back(token);
  }
  return error;
}

// Waits for the host's next token; false when the host never hands it over.
bool NextToken(SimX86* x86, std::string* token) {
  X86Answer(x86, MBX_NEEDTOKEN);
  DWORD start = GetTickCount();
  while (X86MailboxWord(x86) != MBX_TOKENREADY) {
    if (X86Stopping(x86) || GetTickCount() - start > TOKEN_WAIT_MS) return false;
    SwitchToThread();
  }
  x86->lastWritten = MBX_TOKENREADY;
  *token = X86ReadText(x86, X86_TOKEN_TEXT_AT, X86_TOKEN_TEXT_SIZE);
  return true;
}

uint16_t ReportedKind(SimX86* x86, const SimX86Device& device) {
  for (const SimKindFault& fault : x86->options.kindFaults) {
    if (CompareNoCase(fault.model.c_str(), device.model.c_str()) == 0) return fault.kind;
  }
  return device.kind;
}

void Finish(SimX86* x86, LineState* s, const std::string& error) {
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

}  // namespace

void X86ServeConfigLine(SimX86* x86, uint16_t command) {
  LineState s;
  s.command = command;
  s.line.command = command;
  std::string token = X86ReadText(x86, X86_TOKEN_TEXT_AT, X86_TOKEN_TEXT_SIZE);
  s.line.tokens.push_back(token);
  std::string error = TokenFault(x86, token);
  if (error.empty()) error = TakeFirst(&s, token);
  while (error.empty()) {
    if (!NextToken(x86, &token)) return;  // the host gave up: no answer
    s.line.tokens.push_back(token);
    if (token.empty()) break;
    error = TokenFault(x86, token);
    if (error.empty()) error = TakeParameter(&s, token);
  }
  if (error.empty() && s.model) error = SimCheckParameterCount(*s.model, s.parameters);
  for (uint32_t i = 0; error.empty() && i < x86->options.extraTokenRequests; i++) {
    if (!NextToken(x86, &token)) return;
    s.line.tokens.push_back(token);
  }
  Finish(x86, &s, error);
}
