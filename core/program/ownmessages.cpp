#include "core/program/ownmessages.h"

#include <mutex>
#include <vector>

namespace {

struct Note {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

bool operator==(const Note& a, const Note& b) {
  return a.window == b.window && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

// Equal notes may wait side by side (a unit's status changing twice before
// the frame comes to it): each message takes one.
std::mutex gLock;
std::vector<Note> gNotes;

void Enter(const Note& note) {
  std::lock_guard<std::mutex> hold(gLock);
  gNotes.push_back(note);
}

bool Strike(const Note& note) {
  std::lock_guard<std::mutex> hold(gLock);
  for (auto it = gNotes.begin(); it != gNotes.end(); ++it) {
    if (*it == note) {
      gNotes.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace

LRESULT SendOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Note note = {window, message, wParam, lParam};
  Enter(note);
  LRESULT result = SendMessageA(window, message, wParam, lParam);
  Strike(note);
  return result;
}

bool PostOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Note note = {window, message, wParam, lParam};
  Enter(note);
  if (PostMessageA(window, message, wParam, lParam)) return true;
  Strike(note);
  return false;
}

bool TakeOwnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Strike(Note{window, message, wParam, lParam});
}
