// The document: a file's bytes through the rich-text box and back. The box
// keeps only line breaks; the line ends the file had are kept beside it and
// given back to every line the user did not change.
#include <windows.h>
#include <richedit.h>

#include <cstring>

#include "textwell/textwellwin.h"

namespace {

struct Stream {
  const std::string* in;
  size_t at;
  std::string* out;
};

DWORD CALLBACK StreamIn(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  auto* stream = reinterpret_cast<Stream*>(cookie);
  size_t n = std::min(static_cast<size_t>(size), stream->in->size() - stream->at);
  memcpy(buffer, stream->in->data() + stream->at, n);
  stream->at += n;
  *done = static_cast<LONG>(n);
  return 0;
}

DWORD CALLBACK StreamOut(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  reinterpret_cast<Stream*>(cookie)->out->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
  *done = size;
  return 0;
}

// The box's text as plain text; its paragraph ends come in whatever form
// the box writes them, which SplitLines reads alike.
std::string BoxText() {
  std::string text;
  Stream stream{nullptr, 0, &text};
  EDITSTREAM edit{reinterpret_cast<DWORD_PTR>(&stream), 0, StreamOut};
  SendMessageA(gTextwell.text, EM_STREAMOUT, SF_TEXT, reinterpret_cast<LPARAM>(&edit));
  return text;
}

void SetBoxText(const std::vector<std::string>& lines, UINT how) {
  std::string text;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) text += '\r';
    text += lines[i];
  }
  Stream stream{&text, 0, nullptr};
  EDITSTREAM edit{reinterpret_cast<DWORD_PTR>(&stream), 0, StreamIn};
  SendMessageA(gTextwell.text, EM_STREAMIN, how, reinterpret_cast<LPARAM>(&edit));
}

void ResetModified() {
  SendMessageA(gTextwell.text, EM_SETMODIFY, FALSE, 0);
  SendMessageA(gTextwell.text, EM_EMPTYUNDOBUFFER, 0, 0);
}

}  // namespace

std::vector<std::string> DocumentLines() { return SplitLines(BoxText()).lines; }

bool LoadDocument(const std::string& file, DWORD* error) {
  HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ReadFile(handle, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) bytes.append(buffer, n);
  if (!ok) *error = GetLastError();
  CloseHandle(handle);
  if (!ok) return false;
  gTextwell.original = SplitLines(bytes);
  SetBoxText(gTextwell.original.lines, SF_TEXT);
  ResetModified();
  return true;
}

// The new text goes to a file of its own beside the old one, which it then
// replaces: a write that fails partway (a full disk) leaves the old file as
// it was.
bool SaveDocument(const std::string& file, DWORD* error) {
  TextLines saved = KeepLineEnds(gTextwell.original, DocumentLines());
  std::string bytes = JoinLines(saved);
  const std::string temporary = file + ".$$$";
  HANDLE handle =
      CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  DWORD written = 0;
  bool ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
            written == bytes.size();
  if (!ok) *error = GetLastError() ? GetLastError() : ERROR_DISK_FULL;
  if (!CloseHandle(handle) && ok) {
    ok = false;
    *error = GetLastError();
  }
  // ReplaceFile keeps the old file's attributes; a new file is simply moved in place.
  if (ok) {
    ok = GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES
             ? ReplaceFileA(file.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr)
             : MoveFileExA(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) *error = GetLastError();
  }
  if (!ok) {
    DeleteFileA(temporary.c_str());
    return false;
  }
  gTextwell.original = saved;
  SendMessageA(gTextwell.text, EM_SETMODIFY, FALSE, 0);
  return true;
}

void ClearDocument() {
  gTextwell.original = SplitLines("");
  SetWindowTextA(gTextwell.text, "");
  ResetModified();
}

void ReplaceDocumentLines(size_t first, size_t last, const std::vector<std::string>& lines) {
  LRESULT start = SendMessageA(gTextwell.text, EM_LINEINDEX, first, 0);
  LRESULT endLine = SendMessageA(gTextwell.text, EM_LINEINDEX, last, 0);
  LRESULT end = endLine + SendMessageA(gTextwell.text, EM_LINELENGTH, static_cast<WPARAM>(endLine), 0);
  std::string text;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) text += '\r';
    text += lines[i];
  }
  CHARRANGE range{static_cast<LONG>(start), static_cast<LONG>(end)};
  SendMessageA(gTextwell.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  SendMessageA(gTextwell.text, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  range.cpMax = range.cpMin + static_cast<LONG>(text.size());
  SendMessageA(gTextwell.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}
