// The control protocol of the simulated board.
#include "sim/board/simcontrol.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "core/util/strings.h"

namespace {

// Turns one line of the text protocol into Sim* calls on a board and builds the reply line.
// SimControlCommand splits the line into words, finds the command in kCommands without regard to
// case and runs its handler. A handler checks the word count first, then converts the words
// through Arguments, which remembers the first problem, and calls the board only when all of them
// are good. Problems come back as "ERR" text, so nothing is thrown or kept between commands.
constexpr uint32_t MAX_READ = 10000;
// Decimal, like MAX_READ, while the protocol's numbers are hexadecimal: the largest accepted wait
// is written EA60 and the largest read 2710. A wait command blocks the thread that runs it for up
// to this long.
constexpr uint32_t MAX_WAIT_MS = 60000;

// The words of one command, with the command's name at index 0 and its arguments from index 1.
// Once error is set, each further check returns false and leaves it alone, so a chain of checks
// joined with || reports the first problem.
struct Arguments {
  std::vector<std::string> words;
  std::string error;  // the first problem found

  // The word as a number of at most max; records the problem otherwise.
  bool Number(size_t index, uint32_t max, uint32_t* out) {
    if (!error.empty()) return false;
    if (index >= words.size()) {
      error = "missing argument " + std::to_string(index);
      return false;
    }
    const std::string& word = words[index];
    uint64_t value = 0;
    // Eight digits is the most a 32-bit number needs. A longer word is refused here, so it does
    // not matter that value may wrap while the loop still runs over it.
    bool ok = !word.empty() && word.size() <= 8;
    for (char c : word) {
      int digit = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : isxdigit(static_cast<unsigned char>(c)) ? toupper(static_cast<unsigned char>(c)) - 'A' + 10
                                                            : -1;
      if (digit < 0) ok = false;
      // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31. A
      // bad digit counts as 0, since ok already refuses the word.
      value = value * 16 + (digit < 0 ? 0 : digit);
    }
    if (!ok || value > max) {
      // The limit is named only when the word was a proper number but too large: "READ 0 2711"
      // gives "bad number 2711 (at most 2710)".
      error = "bad number " + word + (ok ? " (at most " + Hex(max) + ")" : "");
      return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
  }

  bool Bytes(size_t index, std::vector<uint8_t>* out) {
    if (!error.empty()) return false;
    if (index >= words.size()) {
      error = "missing argument " + std::to_string(index);
      return false;
    }
    const std::string& word = words[index];
    out->clear();
    // A lone dash stands for no bytes, because an empty word could not survive the splitting at
    // blanks.
    if (word == "-") return true;
    if (word.size() % 2 != 0) {
      error = "odd number of hexadecimal digits in " + word.substr(0, 16);
      return false;
    }
    for (size_t i = 0; i < word.size(); i += 2) {
      int high = HexDigit(word[i]), low = HexDigit(word[i + 1]);
      if (high < 0 || low < 0) {
        error = "bad byte " + word.substr(i, 2);
        return false;
      }
      out->push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
  }

  // n includes the command's name, the message does not: "READ 10" checked against 3 gives
  // "expected 2 arguments, got 1".
  bool Count(size_t n) {
    if (!error.empty()) return false;
    if (words.size() != n) {
      error = "expected " + std::to_string(n - 1) + " arguments, got " + std::to_string(words.size() - 1);
      return false;
    }
    return true;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  }
  static std::string Hex(uint32_t value) {
    char text[12];
    snprintf(text, sizeof text, "%X", value);
    return text;
  }
};

std::string HexBytes(const uint8_t* bytes, size_t n) {
  if (n == 0) return "-";
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * n);
  for (size_t i = 0; i < n; i++) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string Failed(const Arguments& a) { return "ERR " + a.error; }

// Serves both RAISE and RAISETO. The thread index, when there is one, comes before the unit and
// moves the other arguments up by one, so first is the index of the unit. Only RAISE can fail for
// an unbound unit, since RAISETO does not look at the binding.
std::string Raise(SimBoard* board, Arguments& a, bool toThread) {
  uint32_t thread = 0, unit, code, argument;
  size_t first = toThread ? 2 : 1;
  if (!a.Count(first + 3) || (toThread && !a.Number(1, 0xFFFF, &thread)) || !a.Number(first, 0xFFFF, &unit) ||
      !a.Number(first + 1, 0xFFFF, &code) || !a.Number(first + 2, 0xFFFFFFFF, &argument))
    return Failed(a);
  UnitRequest request{static_cast<uint16_t>(unit), static_cast<uint16_t>(code), argument};
  if (toThread) {
    SimRaiseRequestTo(board, static_cast<uint16_t>(thread), request);
  } else if (!SimRaiseRequest(board, request)) {
    return "ERR unit " + a.words[1] + " is not bound";
  }
  return "OK";
}

std::string Read(SimBoard* board, Arguments& a) {
  uint32_t address, count;
  if (!a.Count(3) || !a.Number(1, 0xFFFFFFFF, &address) || !a.Number(2, MAX_READ, &count)) return Failed(a);
  std::vector<uint8_t> bytes(count);
  if (!SimReadMemory(board, address, bytes.data(), count)) return "ERR no memory at " + a.words[1];
  return "OK " + HexBytes(bytes.data(), count);
}

std::string Write(SimBoard* board, Arguments& a) {
  uint32_t address;
  std::vector<uint8_t> bytes;
  if (!a.Count(3) || !a.Number(1, 0xFFFFFFFF, &address) || !a.Bytes(2, &bytes)) return Failed(a);
  if (!SimWriteMemory(board, address, bytes.data(), static_cast<uint32_t>(bytes.size())))
    return "ERR no memory at " + a.words[1];
  return "OK";
}

std::string RingPut(SimBoard* board, Arguments& a) {
  uint32_t header;
  std::vector<uint8_t> bytes;
  if (!a.Count(3) || !a.Number(1, 0xFFFFFFFF, &header) || !a.Bytes(2, &bytes)) return Failed(a);
  // A ring with too little room takes fewer bytes, which is still an OK reply; the sender must
  // compare the count and send the rest again.
  uint32_t accepted = SimRingPut(board, header, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return "OK " + Arguments::Hex(accepted);
}

std::string RingTake(SimBoard* board, Arguments& a) {
  uint32_t header, max;
  if (!a.Count(3) || !a.Number(1, 0xFFFFFFFF, &header) || !a.Number(2, 0xFFFF, &max)) return Failed(a);
  std::vector<uint8_t> data(max), status(max);
  // Stays 0 when the header cannot be read. The reply needs the pointer to tell a ring without
  // status bytes, shown as "-", from one whose status bytes are to be listed.
  BoardAddress statusRing = 0;
  SimReadMemory(board, FarToLinear(FarAdd(header, offsetof(ChannelHeader, statusRing))), &statusRing, 4);
  uint32_t n = SimRingTake(board, header, data.data(), status.data(), max);
  return "OK " + HexBytes(data.data(), n) + " " + (statusRing ? HexBytes(status.data(), n) : "-");
}

std::string Events(SimBoard* board, Arguments& a) {
  if (!a.Count(1)) return Failed(a);
  std::vector<BoardEvent> events = SimTakeEvents(board);
  std::ostringstream reply;
  // The hexadecimal setting stays on the stream, so it holds for the loop too. Two events give "OK
  // 2" followed by six numbers. The queue was emptied by the take, so this reply is the only copy.
  reply << "OK " << std::hex << std::uppercase << events.size();
  for (const BoardEvent& event : events) reply << ' ' << event.deviceId << ' ' << event.code << ' ' << event.value;
  return reply.str();
}

std::string WaitEvents(SimBoard* board, Arguments& a) {
  uint32_t count, ms;
  if (!a.Count(3) || !a.Number(1, 0xFFFF, &count) || !a.Number(2, MAX_WAIT_MS, &ms)) return Failed(a);
  return SimWaitEvents(board, count, ms) ? "OK" : "ERR timeout";
}

std::string Served(SimBoard* board, Arguments& a) {
  uint32_t unit, ms;
  if (!a.Count(3) || !a.Number(1, 0xFFFF, &unit) || !a.Number(2, MAX_WAIT_MS, &ms)) return Failed(a);
  // Asked first because SimWaitServed returns false both for an unbound unit and for a time-out,
  // and the two need different replies.
  if (!SimBinding(board, static_cast<uint16_t>(unit), nullptr, nullptr)) return "ERR unit " + a.words[1] + " is not bound";
  return SimWaitServed(board, static_cast<uint16_t>(unit), ms) ? "OK" : "ERR timeout";
}

std::string Inject(SimBoard* board, Arguments& a) {
  // Fields the command leaves out keep the defaults of SimInjection: any argument matches, no
  // limit on the bytes, every matching call.
  SimInjection injection{};
  if (a.words.size() < 2 || !a.Number(1, 0xFFFFFFFF, &injection.code)) {
    // With fewer than two words Number never ran, so the error text is still empty and is filled
    // in here.
    if (a.error.empty()) a.error = "missing argument 1";
    return Failed(a);
  }
  struct Field {
    const char* key;
    uint32_t SimInjection::*field;
  } static const fields[] = {
      {"match", &SimInjection::match},   {"error", &SimInjection::error},   {"status", &SimInjection::status},
      {"short", &SimInjection::shortCount}, {"detail", &SimInjection::detail}, {"times", &SimInjection::times},
  };
  for (size_t i = 2; i < a.words.size(); i++) {
    const std::string& word = a.words[i];
    size_t equals = word.find('=');
    const Field* found = nullptr;
    for (const Field& f : fields) {
      if (equals != std::string::npos && CompareNoCase(word.substr(0, equals).c_str(), f.key) == 0) found = &f;
    }
    if (!found) return "ERR unknown injection field " + word;
    // Number works on a list of words, so the part after the equals sign goes in as a list of its
    // own, at index 0; its error is therefore in value, not in a. One bad field returns before
    // SimInject, so no half-read injection takes effect.
    Arguments value{{word.substr(equals + 1)}, ""};
    if (!value.Number(0, 0xFFFFFFFF, &(injection.*(found->field)))) return Failed(value);
  }
  SimInject(board, injection);
  return "OK";
}

std::string Fault(SimBoard* board, Arguments& a) {
  uint32_t value;
  if (!a.Count(2) || !a.Number(1, 0xFFFFFFFF, &value)) return Failed(a);
  SimSetFault(board, value);
  return "OK";
}

struct Command {
  const char* name;
  std::string (*run)(SimBoard* board, Arguments& a);
};

const Command kCommands[] = {
    {"RAISE", [](SimBoard* b, Arguments& a) { return Raise(b, a, false); }},
    {"RAISETO", [](SimBoard* b, Arguments& a) { return Raise(b, a, true); }},
    {"READ", Read},
    {"WRITE", Write},
    {"RINGPUT", RingPut},
    {"RINGTAKE", RingTake},
    {"EVENTS", Events},
    {"WAITEVENTS", WaitEvents},
    {"SERVED", Served},
    {"INJECT", Inject},
    {"CLEARINJECT", [](SimBoard* b, Arguments& a) {
       if (!a.Count(1)) return Failed(a);
       SimClearInjections(b);
       // An explicit std::string, because Failed returns one and a lambda without a declared
       // return type must return the same type everywhere.
       return std::string("OK");
     }},
    {"INTERRUPT", [](SimBoard* b, Arguments& a) {
       if (!a.Count(1)) return Failed(a);
       SimRaiseInterrupt(b);
       return std::string("OK");
     }},
    {"FAULT", Fault},
};

}  // namespace

std::string SimControlCommand(SimBoard* board, const std::string& line) {
  Arguments a;
  std::istringstream words(line);
  // Splitting at white space also drops repeated blanks and a carriage return left at the end of
  // the line.
  for (std::string word; words >> word;) a.words.push_back(word);
  if (a.words.empty()) return "ERR empty command";
  for (const Command& command : kCommands) {
    if (CompareNoCase(a.words[0].c_str(), command.name) == 0) return command.run(board, a);
  }
  return "ERR unknown command " + a.words[0].substr(0, 32);
}
