/*
 * Starts a program suspended, puts it into a job and only then lets it run; Wait and Kill act on
 * its process handle, and the destructor kills it and closes the job. An object serves one Start,
 * which overwrites the handles it holds. The free functions prepare the surroundings of a run
 * (registry setting, bin folder) or look at what a program file or the registry holds.
 */
#include "testsupport/programrun.h"
#include "testsupport/waits.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/util/version.h"

ProgramRun::~ProgramRun() {
  if (info_.hProcess) {
    Kill();
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  if (job_) CloseHandle(job_);  // ends what the program started and left running
}

bool ProgramRun::Start(const std::string& program, const std::string& arguments,
                       const std::map<std::string, std::string>& env, const std::string& folder) {
  // The test's environment, with the additions in place of equal names.
  std::map<std::string, std::string> variables;
  char* block = GetEnvironmentStringsA();
  // The block is a row of zero-terminated entries; an empty one ends it.
  for (const char* p = block; *p; p += strlen(p) + 1) {
    std::string entry = p;
    // The search skips the first character because Windows keeps entries whose names begin with an
    // equals sign: "=C:=C:\dir" is split into "=C:" and "C:\dir".
    size_t equals = entry.find('=', 1);
    if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  FreeEnvironmentStringsA(block);
  for (const auto& [name, value] : env) variables[name] = value;
  std::vector<char> environment;
  for (const auto& [name, value] : variables) {
    std::string entry = name + "=" + value;
    environment.insert(environment.end(), entry.begin(), entry.end());
    environment.push_back(0);
  }
  // One more zero ends the whole block: A=1, zero, B=2, zero, zero.
  environment.push_back(0);

  // Without a separator npos + 1 wraps to 0 and the whole of program is taken as the file name.
  MakeProgramUnmanaged(program.substr(program.find_last_of("\\/") + 1));

  std::string line = "\"" + program + "\" " + arguments;
  // CreateProcessA takes the command line through a non-const pointer, hence this writable copy.
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  job_ = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  // With this limit, closing the last handle of the job ends every process still in it, which the
  // destructor relies on.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job_ || !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    error_ = GetLastError();
    return false;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessA(program.c_str(), text.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, environment.data(),
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info_)) {
    error_ = GetLastError();
    // A null hProcess is how Wait, Kill and the destructor know that there is no program.
    info_ = {};
    return false;
  }
  // In the job before it runs, so that whatever it starts is in it too.
  if (!AssignProcessToJobObject(job_, info_.hProcess)) {
    error_ = GetLastError();
    // The program is still suspended and has run nothing of its own. Its handles stay in info_ for
    // the destructor to close.
    TerminateProcess(info_.hProcess, 0xDEAD);
    return false;
  }
  ResumeThread(info_.hThread);
  return true;
}

bool ProgramRun::Wait(uint32_t waitMs, DWORD* exitCode) {
  // When this returns false *exitCode is left untouched, so the caller must not read it.
  if (!info_.hProcess || WaitForSingleObject(info_.hProcess, waitMs) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(info_.hProcess, exitCode);
  return true;
}

void ProgramRun::Kill() {
  if (!info_.hProcess) return;
  // A program that already ended keeps its own exit code. TerminateProcess only starts the end, so
  // the second wait gives it time to be gone before the handles are closed.
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 0xDEAD);
    WaitForSingleObject(info_.hProcess, HANG_WAIT_MS);
  }
}

void MakeProgramUnmanaged(const std::string& fileName) {
  // The registry lives in the Wine server, shared by every test process of
  // the prefix: once written (by whichever test came first, all writing the
  // same value) it holds for every later start, and a write here is done
  // before this test's CreateProcess.
  std::string key = "Software\\Wine\\AppDefaults\\" + fileName + "\\X11 Driver";
  HKEY settings;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &settings,
                      nullptr)) {
    return;  // the program runs, slower
  }
  char value[4] = {};
  // One byte is held back so that value stays zero-terminated. A longer text fails the query and
  // is replaced like a missing one.
  DWORD size = sizeof value - 1;
  if (RegQueryValueExA(settings, "Managed", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ||
      value[0] != 'N') {
    // The size of 2 counts the letter and its terminating zero.
    RegSetValueExA(settings, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
  }
  RegCloseKey(settings);
}

// With CORVAN_BIN_DIR at /out/bin, the program A.exe becomes Z:\out\bin\A.exe; without the
// variable the path is relative to the current folder.
std::string BinPath(const std::string& program) {
  const char* root = getenv("CORVAN_BIN_DIR");
  std::string path = std::string(root ? root : ".") + "/" + program;
  // Under Wine the Unix root is drive Z:.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void UseBinFolderBesideProgram() {
  if (getenv("CORVAN_BIN_DIR") != nullptr) return;
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path);
  // The cut keeps the trailing backslash, so C:\out\tests\bench.exe leads to C:\out\tests\..\bin.
  folder.resize(folder.find_last_of('\\') + 1);
  _putenv_s("CORVAN_BIN_DIR", (folder + "..\\bin").c_str());
}

std::string ProgramFileBuildText(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return "";
  IMAGE_DOS_HEADER dos = {};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header = {};
  // Each step runs only if the one before it succeeded: e_lfanew is used as an offset only after
  // the DOS signature matched, and the file header follows directly after the NT signature.
  bool read = fread(&dos, sizeof dos, 1, file) == 1 && dos.e_magic == IMAGE_DOS_SIGNATURE &&
              fseek(file, dos.e_lfanew, SEEK_SET) == 0 && fread(&signature, sizeof signature, 1, file) == 1 &&
              signature == IMAGE_NT_SIGNATURE && fread(&header, sizeof header, 1, file) == 1;
  fclose(file);
  if (!read) return "";
  time_t when = header.TimeDateStamp;
  char text[64];
  FormatBuildText(text, sizeof text, *localtime(&when));
  return text;
}

std::string RegistryText(const std::string& key, const std::string& name) {
  char text[1024] = "";
  DWORD size = sizeof text - 1;
  // RRF_RT_REG_SZ makes the call fail for a value of another type, which then reads as "" just
  // like a missing one.
  if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS) {
    return "";
  }
  return text;
}
