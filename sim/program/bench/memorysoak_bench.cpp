// The memory of CORVANSIM under Wine while the units of one family move a
// fixed amount of data: a pipe line whose client reads back all it writes
// (the simulated PDP-11 echoes it), one whose client never reads, the
// console, the printer, a file disk, a tape container and a SCSI disk. Each
// family runs in a program of its own, loaded with every family's units as
// an operator would load it, and the program's resident and anonymous
// memory and its threads are sampled from outside at fixed marks of the
// data moved. Prints figures; fails when a family does not move its data.
//
//   memorysoak_bench [SCALE [FAMILY]]
//     SCALE   times each family's data, beside CORVAN_BENCH_SCALE (default
//             1: up to a minute or so each on an idle machine, never more
//             than four)
//     FAMILY  only the families whose name holds this text
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "sim/board/simclient.h"
#include "testsupport/benchscale.h"
#include "testsupport/pipeclient.h"
#include "testsupport/programrun.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int MARKS = 8;  // samples after the first, at equal parts of the data
constexpr double MB = 1024.0 * 1024.0;
constexpr uint32_t START_WAIT_MS = 120000;
constexpr double STALL_SECONDS = 30;  // no progress for this long ends a family
constexpr double FAMILY_SECONDS = 240;  // at scale 1: the longest a family may take
constexpr uint32_t PIPE_PIECE = 4096;   // what a pipe client writes at a time; every amount is whole pieces

// Units take the physical table's slots in the order of their lines.
constexpr uint16_t DISK_UNIT = 1, TAPE_UNIT = 2, SCSI_DISK_UNIT = 3;
constexpr uint32_t DISK_BLOCKS = 8192;

const char kConfiguration[] =
    "FatalX86Timeout = 60000\n"
    "CPU = J11\n"
    "File /Name:DISK.DSK /Size:8192 = RL02 174400 160\n"
    "FileTape /Name:TAPE.TAP = TS11 172520 224\n"
    "AspiDisk /Name:%s-disk = RK05 177404 220\n"
    "PellixODT = ODT\n"
    "CON /Name:CONSOLE.CAP /Capture:YES = DL11 177560 60\n"
    "CHARPIPE /Name:%s-read /ReadTime:INFINITE = DL11 176500 300\n"
    "CHARPIPE /Name:%s-noread /ReadTime:INFINITE = DL11 176510 310\n"
    "Lpt /Name:PRINTER.TXT = LP11 177514 200\n";
// By a device name of its own: an adapter and unit would be one program's
// at a time, so that two soaks could not run at once.
const char kScsiTargets[] = "%s-disk DISK SCSI.DSK /BLOCKS:8192\n";
const uint32_t kConsoleCsr = 0177560, kPrinterCsr = 0177514;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void WriteText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(file);
}

std::string ReadText(const std::string& path) {
  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD n;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// What the process holds, as Wine reports it: the working set is its
// resident memory, the page-file usage the anonymous part of that (heaps,
// stacks, the simulated board's memory), without the mapped program files.
struct Sample {
  double resident = 0, anonymous = 0;
  uint32_t threads = 0;
};

Sample TakeSample(HANDLE process, DWORD processId) {
  Sample s;
  PROCESS_MEMORY_COUNTERS counters = {sizeof counters};
  if (GetProcessMemoryInfo(process, &counters, sizeof counters)) {
    s.resident = counters.WorkingSetSize / MB;
    s.anonymous = counters.PagefileUsage / MB;
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry = {sizeof entry};
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID == processId) s.threads++;
    }
    CloseHandle(snapshot);
  }
  return s;
}

// One family's program: its folder, board and pipes.
struct Run {
  std::string folder;
  std::string board;
  ProgramRun program;
  PipeClient remote;  // the remote-control pipe, for the exit
};

// One family's traffic, moved on a thread of its own while the main thread
// samples.
struct Traffic {
  uint64_t amount = 0;
  std::atomic<uint64_t> moved{0};
  std::atomic<bool> stop{false};  // the main thread gave up
  std::string problem;            // why the traffic ended early
};

// Opens a pipe of the program once the program has made it; false when
// the program ended or did not make it in time.
bool OpenWhenThere(PipeClient* client, const std::string& pipe, ProgramRun* program) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < START_WAIT_MS;) {
    if (client->Open(pipe, START_WAIT_MS)) return true;
    if (WaitForSingleObject(program->process(), 50) == WAIT_OBJECT_0) return false;
  }
  return false;
}

bool StartProgram(Run* run, const std::string& scenario) {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  run->folder = std::string(base) + "corvan-soak-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(run->folder.c_str(), nullptr);
  run->board = "CorvanSoak" + std::to_string(GetCurrentProcessId());
  const char* board = run->board.c_str();
  char configuration[sizeof kConfiguration + 96], targets[sizeof kScsiTargets + 32];
  snprintf(configuration, sizeof configuration, kConfiguration, board, board, board);
  snprintf(targets, sizeof targets, kScsiTargets, board);
  WriteText(run->folder + "\\SOAK.CNF", configuration);
  WriteText(run->folder + "\\VT100.CNF", "TYPE = VT100\n");  // the console's terminal settings
  WriteText(run->folder + "\\SOAK.SCS", targets);
  WriteText(run->folder + "\\SOAK.SCN", "Kind = 5\nConsoleEcho = ON\n" + scenario);
  const std::string arguments = "/Q /C:" + run->folder + "\\SOAK.CNF /B:" + run->board + " /K:" + run->board;
  if (!run->program.Start(BinPath("CORVANSIM.exe"), arguments,
                          {{"CORVANSIM_SCENARIO", run->folder + "\\SOAK.SCN"},
                           {"CORVANSIM_SCSI", run->folder + "\\SOAK.SCS"}},
                          run->folder)) {
    printf("  cannot start CORVANSIM: error %u\n", run->program.error());
    return false;
  }
  // The remote-control pipe opens at the end of the start-up.
  if (OpenWhenThere(&run->remote, run->board, &run->program)) return true;
  DWORD code;
  if (run->program.Wait(0, &code)) {
    printf("  CORVANSIM ended with code %ld during its start-up; the end of its crash log:\n", static_cast<long>(code));
    std::string log = ReadText(run->folder + "\\CORVANSIM.DMP");
    printf("%s\n", log.substr(log.size() > 600 ? log.size() - 600 : 0).c_str());
  } else {
    printf("  CORVANSIM did not open its remote-control pipe within %u s\n", START_WAIT_MS / 1000);
  }
  return false;
}

void StopProgram(Run* run) {
  if (run->remote.IsOpen()) run->remote.Write("X");
  DWORD code;
  if (!run->program.Wait(60000, &code)) run->program.Kill();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((run->folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      DeleteFileA((run->folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(run->folder.c_str());
}

// A client writes the amount into a pipe line as fast as the line takes it
// (the simulated PDP-11 echoes it); with reading, a second thread reads back
// all of it, and the echo is what counts as moved.
void PipeTraffic(Run* run, Traffic* t, const char* suffix, bool reading) {
  PipeClient client;
  if (!OpenWhenThere(&client, run->board + suffix, &run->program)) {
    t->problem = "cannot open the line's pipe";
    return;
  }
  std::atomic<uint64_t> written{0};
  std::atomic<bool> failed{false};
  std::thread reader;
  if (reading) {
    reader = std::thread([&] {
      while (t->moved < t->amount && !failed && !t->stop) {
        t->moved += client.Read(65536, 1000).size();
        if (client.ended()) failed = true;
      }
    });
  }
  std::string piece(PIPE_PIECE, 0);
  for (size_t i = 0; i < piece.size(); i++) piece[i] = static_cast<char>('a' + i % 26);
  while (written < t->amount && !failed && !t->stop) {
    if (!client.Write(piece)) {
      t->problem = "a pipe write failed";
      failed = true;
      break;
    }
    written += piece.size();
    if (!reading) t->moved = written.load();
  }
  if (reader.joinable()) reader.join();
  if (reading && written != t->moved)
    printf("  the client wrote %.1f MB and read %.1f MB back\n", written / MB, t->moved / MB);
}

// The simulated x86 sends the amount on a line (a LineSource of the
// scenario); what arrives in the file that the line fills counts.
void FileTraffic(Run* run, Traffic* t, const char* file) {
  std::string path = run->folder + "\\" + file;
  while (t->moved < t->amount && !t->stop) {
    t->moved = FileSize(path);
    Sleep(20);
  }
}

// BLOCK_IO requests through the simulated board's control pipe, as the
// firmware raises them: the packet as the host left it (status 0 when no
// BLOCK_DONE came).
class Blocks {
 public:
  bool Open(Run* run) { return board_.Open("CorvanSim." + run->board, 10000); }
  BlockPacket Raise(uint16_t unit, uint16_t function, uint64_t offset, uint32_t buffer, uint32_t count) {
    BlockPacket p{};
    p.function = function;
    p.offset = offset;
    p.buffer = buffer;
    p.count = count;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&p);
    BlockPacket back{};
    if (!board_.WriteMemory(FarToLinear(PACKET_AT), {raw, raw + sizeof p}) ||
        !board_.RaiseRequest(UnitRequest{unit, REQUEST_BLOCK_IO, PACKET_AT}))
      return back;
    for (bool done = false; !done;) {
      std::vector<BoardEvent> events;
      if (!board_.WaitEvents(1, 10000) || !board_.TakeEvents(&events)) return back;
      for (const BoardEvent& e : events) done |= e.code == EVENT_BLOCK_DONE && e.value == PACKET_AT;
    }
    std::vector<uint8_t> bytes;
    if (board_.ReadMemory(FarToLinear(PACKET_AT), sizeof back, &bytes)) memcpy(&back, bytes.data(), sizeof back);
    return back;
  }

 private:
  // Where the simulated x86's heap never reaches on a 512 KB board.
  static constexpr FarPointer PACKET_AT = MakeFarPointer(0x7000, 0);
  SimControlClient board_;
};

constexpr BoardAddress BUFFER_AT = J11_MEMORY_BASE + 0x100000;
constexpr uint16_t FUNCTION_REWIND = 1, FUNCTION_READ = 2, FUNCTION_WRITE = 9;
constexpr uint32_t DISK_PIECE = 65536;
constexpr uint32_t TAPE_RECORD = 16384;
constexpr uint32_t TAPE_RECORDS = 64;  // a pass; then the tape is rewound

// Writes and reads back pieces across the whole image, over and over.
void DiskTraffic(Run* run, Traffic* t, uint16_t unit) {
  Blocks x86;
  if (!x86.Open(run)) {
    t->problem = "cannot open the board's control pipe";
    return;
  }
  for (uint64_t offset = 0; t->moved < t->amount && !t->stop; offset = (offset + DISK_PIECE) % (DISK_BLOCKS * 512)) {
    BlockPacket w = x86.Raise(unit, FUNCTION_WRITE, offset, BUFFER_AT, DISK_PIECE);
    BlockPacket r = x86.Raise(unit, FUNCTION_READ, offset, BUFFER_AT + DISK_PIECE, DISK_PIECE);
    if (w.status != 1 || r.status != 1) {
      t->problem = "a disk request failed: write status " + std::to_string(w.status) + ", read status " +
                   std::to_string(r.status);
      return;
    }
    t->moved += 2 * DISK_PIECE;
  }
}

// Records written from the beginning of the tape, rewound, read back.
void TapeTraffic(Run* run, Traffic* t) {
  Blocks x86;
  if (!x86.Open(run)) {
    t->problem = "cannot open the board's control pipe";
    return;
  }
  while (t->moved < t->amount && !t->stop) {
    for (uint16_t function : {FUNCTION_WRITE, FUNCTION_READ}) {
      if (x86.Raise(TAPE_UNIT, FUNCTION_REWIND, 0, 0, 0).status != 1) {
        t->problem = "a rewind failed";
        return;
      }
      for (uint32_t i = 0; i < TAPE_RECORDS; i++) {
        BlockPacket p = x86.Raise(TAPE_UNIT, function, 0, BUFFER_AT, TAPE_RECORD);
        if (p.status != 1) {
          t->problem = "a tape request failed: function " + std::to_string(function) + ", status " +
                       std::to_string(p.status);
          return;
        }
        t->moved += TAPE_RECORD;
      }
    }
  }
}

struct Family {
  const char* name;
  uint64_t bytes;       // at scale 1
  uint32_t sourceCsr;   // the line the simulated x86 sends the data on, or 0
  void (*traffic)(Run* run, Traffic* t);
};

const Family kFamilies[] = {
    {"pipe line, client reading back", 8ull << 20, 0, [](Run* r, Traffic* t) { PipeTraffic(r, t, "-read", true); }},
    {"pipe line, client not reading", 16ull << 20, 0,
     [](Run* r, Traffic* t) { PipeTraffic(r, t, "-noread", false); }},
    {"console", 8ull << 20, kConsoleCsr, [](Run* r, Traffic* t) { FileTraffic(r, t, "CONSOLE.CAP"); }},
    {"printer", 512ull << 20, kPrinterCsr, [](Run* r, Traffic* t) { FileTraffic(r, t, "PRINTER.TXT"); }},
    {"file disk", 1024ull << 20, 0, [](Run* r, Traffic* t) { DiskTraffic(r, t, DISK_UNIT); }},
    {"tape container", 256ull << 20, 0, TapeTraffic},
    {"SCSI disk", 512ull << 20, 0, [](Run* r, Traffic* t) { DiskTraffic(r, t, SCSI_DISK_UNIT); }},
};

struct Row {
  const char* name;
  Sample first, last;
  double seconds;
  bool complete;
};

void PrintSample(uint64_t moved, double seconds, const Sample& s) {
  printf("  %8.1f MB %7.1f s   resident %7.1f MB   anonymous %7.1f MB   threads %3u\n", moved / MB, seconds,
         s.resident, s.anonymous, s.threads);
  fflush(stdout);
}

Row Soak(const Family& family, double argumentScale) {
  Row row = {family.name, {}, {}, 0, false};
  Traffic t;
  t.amount = BenchScaled(static_cast<uint64_t>(family.bytes * argumentScale), PIPE_PIECE);
  t.amount = (t.amount + PIPE_PIECE - 1) / PIPE_PIECE * PIPE_PIECE;
  if (family.sourceCsr && t.amount > UINT32_MAX) t.amount = UINT32_MAX;  // a line source counts in 32 bits
  printf("%s: %.1f MB\n", family.name, t.amount / MB);
  fflush(stdout);
  std::string scenario;
  if (family.sourceCsr) {
    char line[64];
    snprintf(line, sizeof line, "LineSource = %o %llu\n", family.sourceCsr, static_cast<unsigned long long>(t.amount));
    scenario = line;
  }
  Run run;
  if (StartProgram(&run, scenario)) {
    auto start = Clock::now();
    row.first = row.last = TakeSample(run.program.process(), run.program.processId());
    PrintSample(t.moved, 0, row.first);
    std::thread mover(family.traffic, &run, &t);
    uint64_t seen = 0;
    auto progressed = Clock::now();
    for (int mark = 1; mark <= MARKS;) {
      uint64_t moved = t.moved;
      if (moved != seen) progressed = Clock::now();
      seen = moved;
      if (moved >= t.amount * mark / MARKS) {
        row.last = TakeSample(run.program.process(), run.program.processId());
        PrintSample(moved, Seconds(start), row.last);
        mark++;
        continue;
      }
      // A small run's data moves in a moment, but a busy machine's pauses
      // do not shrink with it.
      double most = std::max(FAMILY_SECONDS * argumentScale * BenchScale(), 4 * STALL_SECONDS);
      if (Seconds(progressed) > STALL_SECONDS || Seconds(start) > most ||
          WaitForSingleObject(run.program.process(), 0) == WAIT_OBJECT_0)
        break;
      Sleep(20);
    }
    row.seconds = Seconds(start);
    row.complete = t.moved >= t.amount;
    t.stop = true;
    mover.join();
    if (!t.problem.empty()) printf("  %s\n", t.problem.c_str());
    if (!row.complete) printf("  stopped after %.1f of %.1f MB\n", t.moved / MB, t.amount / MB);
  }
  StopProgram(&run);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  UseBinFolderBesideProgram();
  double scale = 1.0;
  if (argc > 1) {
    char* end;
    scale = strtod(argv[1], &end);
    if (*end || !(scale > 0)) {
      fprintf(stderr, "SCALE must be a positive number (not \"%s\")\n", argv[1]);
      return 2;
    }
  }
  const char* only = argc > 2 ? argv[2] : nullptr;
  printf("CORVANSIM's memory while one family of its units moves a fixed amount of data (scale %g)\n",
         scale * BenchScale());
  std::vector<Row> rows;
  for (const Family& family : kFamilies) {
    if (!only || strstr(family.name, only)) rows.push_back(Soak(family, scale));
  }
  if (rows.empty()) {
    fprintf(stderr, "no family's name holds \"%s\"\n", only);
    return 2;
  }
  printf("\n%-32s %8s   %-22s %-22s\n", "family", "seconds", "resident MB from / to", "anonymous MB from / to");
  for (const Row& r : rows) {
    printf("%-32s %8.1f   %8.1f / %-10.1f %8.1f / %-10.1f%s\n", r.name, r.seconds, r.first.resident, r.last.resident,
           r.first.anonymous, r.last.anonymous, r.complete ? "" : "  (incomplete)");
  }
  // An incomplete family's memory is not that of its amount of data.
  int incomplete = static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.complete; }));
  if (incomplete) fprintf(stderr, "%d families did not move their data\n", incomplete);
  return incomplete ? 1 : 0;
}
