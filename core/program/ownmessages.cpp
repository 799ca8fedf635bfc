#include "core/program/ownmessages.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace {

struct Note {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool sent;        // by SendOwnMessage (else posted)
  uint64_t ticket;  // which send or post entered it
};

bool Matches(const Note& note, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return note.window == window && note.message == message && note.wParam == wParam && note.lParam == lParam;
}

// Equal notes may wait side by side (a unit's status changing twice before
// the frame comes to it): each message takes one.
std::mutex gLock;
std::vector<Note> gNotes;
uint64_t gTickets;

// The sends this thread has under way, innermost last: a send to a window
// of the sending thread reaches the window procedure directly, where
// nothing else tells a sent message from a posted one.
thread_local std::vector<uint64_t> tSending;

uint64_t Enter(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent) {
  std::lock_guard<std::mutex> hold(gLock);
  const uint64_t ticket = ++gTickets;
  gNotes.push_back({window, message, wParam, lParam, sent, ticket});
  return ticket;
}

bool StrikeTicket(uint64_t ticket) {
  std::lock_guard<std::mutex> hold(gLock);
  for (auto it = gNotes.begin(); it != gNotes.end(); ++it) {
    if (it->ticket == ticket) {
      gNotes.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace

LRESULT SendOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const uint64_t ticket = Enter(window, message, wParam, lParam, true);
  tSending.push_back(ticket);
  LRESULT result = SendMessageA(window, message, wParam, lParam);
  tSending.pop_back();
  // Only this send's own note: a note the window took in its place (an
  // equal one posted before) belongs to a message still on its way.
  StrikeTicket(ticket);
  return result;
}

bool PostOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const uint64_t ticket = Enter(window, message, wParam, lParam, false);
  if (PostMessageA(window, message, wParam, lParam)) return true;
  StrikeTicket(ticket);
  return false;
}

// A sent message takes a sent note and a posted one a posted note, so that
// equal messages on both roads each find theirs; the other road's note
// serves only when its own has none (a message that the thread dispatches
// while it is still in a sent message's handler looks sent).
bool TakeOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> hold(gLock);
  for (auto it = tSending.rbegin(); it != tSending.rend(); ++it) {
    for (auto note = gNotes.begin(); note != gNotes.end(); ++note) {
      if (note->ticket == *it && Matches(*note, window, message, wParam, lParam)) {
        gNotes.erase(note);
        return true;
      }
    }
  }
  const bool sent = InSendMessage() != FALSE;
  for (int pass = 0; pass < 2; pass++) {
    const bool wanted = pass == 0 ? sent : !sent;
    for (auto note = gNotes.begin(); note != gNotes.end(); ++note) {
      if (note->sent == wanted && Matches(*note, window, message, wParam, lParam)) {
        gNotes.erase(note);
        return true;
      }
    }
  }
  return false;
}
