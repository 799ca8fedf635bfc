// Mounting disk media: the open errors with their texts and kinds, memory
// images loaded and written back, the status pair's mount and dismount.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/log/syserror.h"

#include "devices/disk/tests/diskunit.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t BUF_FOR_WRITEBACK = FakeBoard::J11 + 0x2000;

std::string SystemText(uint32_t error) {
  char text[512];
  HostErrorText(error, text, sizeof text);
  return text;
}

// Every refusal of OpenFileDisk and OpenMemoryDisk as one table: the text,
// what it is about, and a medium left closed.
TEST(DiskOpen, RefusalsNameTheirCause) {
  TempDir dir;
  std::string small = dir.Write("small.dsk", std::string(2048, 7));
  std::string readOnly = dir.Write("ro.dsk", std::string(1024, 7));
  fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::create_directory(dir.File("folder"));
  struct Case {
    const char* name;
    std::string path;
    DiskSetup setup;
    std::string text;
    uint16_t kind;
  } cases[] = {
      {"missing file, no size", dir.File("none.dsk"), {}, SystemText(2), DISK_ERROR_NAME},
      {"folder", dir.File("folder"), {}, "Access denied: path specifies a directory, not a file", DISK_ERROR_NAME},
      {"read-only without WriteProtect", readOnly, {},
       "Access denied: file is read only.\nAccess requires WriteProtect to be set", DISK_ERROR_NAME},
      {"size smaller than the file", small, {DiskSetup::FILE_DISK, 3},
       "Cannot specify a size smaller than the actual file size", DISK_ERROR_SIZE},
      {"size larger, write-protected", small, {DiskSetup::FILE_DISK, 5, 1},
       "Cannot specify a size larger than the actual size of a write protected file", DISK_ERROR_SIZE},
      {"memory: missing file", dir.File("none.dsk"), {DiskSetup::MEMORY_DISK}, SystemText(2), DISK_ERROR_NAME},
      {"memory: size smaller than the file", small, {DiskSetup::MEMORY_DISK, 3},
       "Cannot specify a size smaller than the actual file size", DISK_ERROR_SIZE},
      {"memory: size larger, write-protected", small, {DiskSetup::MEMORY_DISK, 5, 1},
       "Cannot specify a size larger than the actual size of a write protected file", DISK_ERROR_SIZE},
      {"memory: read-only file without WriteProtect", readOnly, {DiskSetup::MEMORY_DISK},
       "Access denied: file is read only.\nAccess requires WriteProtect to be set", DISK_ERROR_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDisk disk(c.path, c.setup);
    EXPECT_FALSE(disk.opened);
    EXPECT_EQ(disk.Error(), c.text);
    EXPECT_EQ(disk.m->errorKind, c.kind);
    EXPECT_EQ(disk.m->state, DISK_DISMOUNTED);
    EXPECT_EQ(disk.m->handle, nullptr);
    EXPECT_EQ(disk.m->buffer, nullptr);
  }
  EXPECT_EQ(TempDir::Read(small).size(), 2048u);
  // Write protection makes the read-only file acceptable.
  TestDisk allowed(readOnly, {DiskSetup::FILE_DISK, 0, 1});
  EXPECT_TRUE(allowed.opened) << allowed.Error();
}

TEST(DiskOpen, SizesOfFileAndMemoryDisks) {
  TempDir dir;
  // A larger SIZE on a writable file extends it; a missing one is created.
  std::string grow = dir.Write("grow.dsk", std::string(1024, 3));
  {
    TestDisk disk(grow, {DiskSetup::FILE_DISK, 8});
    ASSERT_TRUE(disk.opened) << disk.Error();
    EXPECT_EQ(disk.m->size, 4096u);
    EXPECT_EQ(disk.m->bufferSize, DISK_TRANSFER_BUFFER_SIZE);
  }
  EXPECT_EQ(TempDir::Read(grow), std::string(1024, 3) + std::string(3072, 0));
  {
    TestDisk fresh(dir.File("fresh.dsk"), {DiskSetup::FILE_DISK, 2});
    ASSERT_TRUE(fresh.opened) << fresh.Error();
  }
  EXPECT_EQ(TempDir::Read(dir.File("fresh.dsk")).size(), 1024u);
  // A memory disk with WRITEBACK gives its file the full size at mount.
  std::string image = dir.Write("mem.dsk", std::string(1000, 9));
  {
    TestDisk memory(image, {DiskSetup::MEMORY_DISK, 4, 0, 1});
    ASSERT_TRUE(memory.opened) << memory.Error();
    EXPECT_EQ(TempDir::Read(image), std::string(1000, 9) + std::string(1048, 0));
    EXPECT_EQ(memory.m->bufferSize, 2048u);
  }
  // Without a file the image is SIZE blocks of zeros.
  TestDisk bare("", {DiskSetup::MEMORY_DISK, 3});
  ASSERT_TRUE(bare.opened) << bare.Error();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bare.m->buffer), 1536), std::string(1536, 0));
  // 4 GiB or more cannot be held in memory.
  // Grown through the image files' own length call: the C library's resize
  // under Wine writes the zeros out and needs 4 GiB of free disk.
  std::string huge = dir.File("huge.dsk");
  uint32_t error = 0;
  ImageFile* file = kImageFiles.Open(huge.c_str(), IMAGE_READ_WRITE, IMAGE_SHARE_READ, IMAGE_OPEN_ALWAYS,
                                     IMAGE_RANDOM_ACCESS, &error);
  ASSERT_NE(file, nullptr) << SystemText(error);
  ASSERT_TRUE(kImageFiles.SetLength(file, uint64_t{1} << 32, &error)) << SystemText(error);
  kImageFiles.Close(file);
  TestDisk tooBig(huge, {DiskSetup::MEMORY_DISK});
  EXPECT_FALSE(tooBig.opened);
  EXPECT_EQ(tooBig.Error(), "Insufficient memory");
  EXPECT_EQ(tooBig.m->errorKind, DISK_ERROR_MEMORY);
}


// Files of the folder: write-back leaves no temporary file behind.
size_t FilesIn(const TempDir& dir) {
  size_t files = 0;
  for (auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
  return files;
}

// Mounts a file or memory disk as start-up does, or from the unit dialog;
// the refusal's text, or "" when it mounted.
std::string Mount(const std::string& path, const DiskSetup& setup, bool fromDialog) {
  if (!fromDialog) {
    TestDisk disk(path, setup);
    EXPECT_EQ(disk.m->state, disk.opened ? DISK_ONLINE_STATE : DISK_DISMOUNTED);
    return disk.opened ? "" : disk.Error();
  }
  DiskMedium* m = NewDiskMedium();
  m->isMemory = setup.kind == DiskSetup::MEMORY_DISK;
  int32_t state = DISK_ONLINE_STATE;
  bool flagsChanged = false;
  char* error = DiskChangeMedium(m, &state, path.c_str(), setup.writeProtect, setup.sizeBlocks, setup.writeBack,
                                 setup.rx50, &flagsChanged);
  std::string text = error ? error : "";
  FreeSystemErrorText(error);
  EXPECT_EQ(state, error ? DISK_DISMOUNTED : DISK_ONLINE_STATE);
  FreeDiskMedium(m);
  return text;
}

// A mount refused after the image was created or grown for its SIZE, at
// start-up or from the unit dialog, leaves the image as it found it: an
// existing file with its length and bytes, a missing one missing. The
// volume fills up as each host lets it: growth taken whole or part way, or
// growth without room (sparse) and the write-back that fills it failing.
TEST(DiskOpen, RefusedMountsLeaveTheImageAsFound) {
  TempDir dir;
  const std::string old = Pattern(100 * 1024, 5);
  const std::string path = dir.File("img.dsk");
  using K = DiskSetup;
  const DiskSetup fileDisk{K::FILE_DISK, 1600}, rx50Disk{K::FILE_DISK, 800, 0, 0, 1},
      writeBack{K::MEMORY_DISK, 1600, 0, 1}, newFileWp{K::FILE_DISK, 1600, 1}, newMemoryWp{K::MEMORY_DISK, 1600, 1};
  auto partWay = [](FaultyFiles* f) { f->volumeFree = 65536; };
  auto sparse = [](FaultyFiles* f) { f->volumeFree = 65536, f->sparseGrowth = true; };
  auto sparseShort = [](FaultyFiles* f) { f->volumeFree = 65536, f->sparseGrowth = true, f->fullShortCount = true; };
  auto refused = [](FaultyFiles* f) { f->setLengthError = 112; };
  auto writeFails = [](FaultyFiles* f) { f->writeError = 1117; };
  auto readFails = [](FaultyFiles* f) { f->readError = 23; };
  auto none = [](FaultyFiles*) {};
  struct Case {
    const char* name;
    bool exists;
    DiskSetup setup;
    void (*arm)(FaultyFiles*);
  } cases[] = {
      {"write-back: sparse growth, the write-back fills the volume", true, writeBack, sparse},
      {"write-back: sparse growth, the write-back comes short", true, writeBack, sparseShort},
      {"write-back: growth fills the volume part way", true, writeBack, partWay},
      {"write-back: growth refused whole", true, writeBack, refused},
      {"write-back: the write-back fails", true, writeBack, writeFails},
      {"write-back: the read fails after the growth", true, writeBack, readFails},
      {"file disk: growth fills the volume part way", true, fileDisk, partWay},
      {"RX50 file disk: growth fills the volume part way", true, rx50Disk, partWay},
      {"new file disk: growth fills the volume part way", false, fileDisk, partWay},
      {"new file disk: growth refused whole", false, fileDisk, refused},
      {"new write-back disk: sparse growth, the write-back fills the volume", false, writeBack, sparse},
      {"new write-protected file disk: larger than the file", false, newFileWp, none},
      {"new write-protected memory disk: larger than the file", false, newMemoryWp, none},
  };
  for (const Case& c : cases) {
    for (bool fromDialog : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromDialog ? ", from the dialog" : ", at start-up"));
      if (c.exists) {
        dir.Write("img.dsk", old);
      } else {
        fs::remove(path);
      }
      std::string error;
      {
        FaultyFiles faults;
        c.arm(&faults);
        error = Mount(path, c.setup, fromDialog);
      }
      EXPECT_NE(error, "");
      EXPECT_EQ(fs::exists(path), c.exists);
      if (c.exists) {
        EXPECT_TRUE(TempDir::Read(path) == old) << TempDir::Read(path).size() << " bytes";
      }
      EXPECT_EQ(FilesIn(dir), c.exists ? 1u : 0u);
    }
  }
  // Without a fault the same mounts grow the image, or make it.
  for (bool exists : {true, false}) {
    if (exists) {
      dir.Write("img.dsk", old);
    } else {
      fs::remove(path);
    }
    EXPECT_EQ(Mount(path, writeBack, false), "");
    EXPECT_TRUE(TempDir::Read(path) == (exists ? old : "") + std::string(1600 * 512 - (exists ? old.size() : 0), 0));
  }
}

// The memory image changed at its first block, and dismounted with
// write-back; the error text, or "" on success.
std::string DismountChanged(const std::string& path, FakeBoard& board, FaultyFiles* armed,
                            void (*arm)(FaultyFiles*), int32_t* stateOut, bool* flagsOut) {
  TestDisk disk(path, {DiskSetup::MEMORY_DISK, 0, 0, 1});
  EXPECT_TRUE(disk.opened) << disk.Error();
  EXPECT_EQ(disk.Do(board, DISK_WRITE, 0, BUF_FOR_WRITEBACK, 512).status, BLOCK_STATUS_OK);
  arm(armed);
  *stateOut = DISK_DISMOUNTED;
  char* error = DiskChangeMedium(disk.m, stateOut, path.c_str(), 0, 0, 1, 0, flagsOut);
  std::string text = error ? error : "";
  FreeSystemErrorText(error);
  return text;
}

// A volume with room for the image but not for a second copy of it: the
// changes go into the image itself, whether the volume tells of it with an
// error or with a short count, and no temporary file stays behind.
TEST(DiskWriteBack, AFullVolumeStillTakesTheChanges) {
  TempDir dir;
  const std::string old = Pattern(8192, 1);
  const std::string changed = Pattern(512, 99) + old.substr(512);
  FakeBoard board;
  board.Put(BUF_FOR_WRITEBACK, Pattern(512, 99));
  struct Case {
    const char* name;
    void (*arm)(FaultyFiles*);
  } cases[] = {
      {"no room at all, error", [](FaultyFiles* f) { f->volumeFree = 0; }},
      {"room for half a copy, error", [](FaultyFiles* f) { f->volumeFree = 4096; }},
      {"no room at all, short count", [](FaultyFiles* f) { f->volumeFree = 0, f->fullShortCount = true; }},
      {"room for half a copy, short count",
       [](FaultyFiles* f) { f->volumeFree = 4096, f->fullShortCount = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Write("wb.dsk", old);
    FaultyFiles faults;
    int32_t state = DISK_ONLINE_STATE;
    bool flagsChanged = false;
    EXPECT_EQ(DismountChanged(path, board, &faults, c.arm, &state, &flagsChanged), "");
    EXPECT_EQ(state, DISK_DISMOUNTED);
    EXPECT_TRUE(flagsChanged);
    EXPECT_TRUE(TempDir::Read(path) == changed);
    EXPECT_EQ(FilesIn(dir), 1u);
  }
}

// A write-back that fails into the image too is reported, and leaves no
// temporary file behind.
TEST(DiskWriteBack, FailureIsReported) {
  TempDir dir;
  const std::string old = Pattern(8192, 1);
  FakeBoard board;
  board.Put(BUF_FOR_WRITEBACK, Pattern(512, 99));
  struct Case {
    const char* name;
    void (*arm)(FaultyFiles*);
    std::string text;
    std::string image;  // what the file holds after it
  } failures[] = {
      {"host error", [](FaultyFiles* f) { f->writeError = 1117; }, SystemText(1117), old},
      {"short write, the change in the half that reached the file", [](FaultyFiles* f) { f->shortWrite = true; },
       "Writeback failed to write the expected data byte count", Pattern(512, 99) + old.substr(512)},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Write("wb.dsk", old);
    FaultyFiles faults;
    int32_t state = DISK_ONLINE_STATE;
    bool flagsChanged = false;
    EXPECT_EQ(DismountChanged(path, board, &faults, c.arm, &state, &flagsChanged), c.text);
    EXPECT_EQ(state, DISK_DISMOUNTED);
    EXPECT_TRUE(flagsChanged);
    EXPECT_TRUE(TempDir::Read(path) == c.image);
    EXPECT_EQ(FilesIn(dir), 1u);
  }
  // Without a fault the new image replaces the old.
  std::string path = dir.Write("wb.dsk", old);
  FaultyFiles none;
  int32_t state = DISK_ONLINE_STATE;
  bool flagsChanged = false;
  EXPECT_EQ(DismountChanged(path, board, &none, [](FaultyFiles*) {}, &state, &flagsChanged), "");
  EXPECT_TRUE(TempDir::Read(path) == Pattern(512, 99) + old.substr(512));
}

// Where the image cannot be replaced whole (no temporary file can be made
// beside it, or another process holds it open), write-back goes into the
// image itself rather than failing.
const ImageFileOps* gRealFiles;
ImageFile* NoTempFile(const char*, char*, uint32_t* error) {
  *error = 5;
  return nullptr;
}
bool HeldOpen(const char*, const char*, uint32_t* error) {
  *error = 32;
  return false;
}

TEST(DiskWriteBack, WithoutAReplacementTheImageIsWrittenInPlace) {
  TempDir dir;
  const std::string old = Pattern(8192, 1);
  FakeBoard board;
  board.Put(BUF_FOR_WRITEBACK, Pattern(512, 99));
  struct Case {
    const char* name;
    ImageFileOps files;
  } cases[] = {{"no temporary file", kImageFiles}, {"held open", kImageFiles}};
  cases[0].files.CreateTempBeside = NoTempFile;
  cases[1].files.ReplaceFile = HeldOpen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Write("wb.dsk", old);
    TestDisk disk(path, {DiskSetup::MEMORY_DISK, 0, 0, 1});
    ASSERT_TRUE(disk.opened) << disk.Error();
    ASSERT_EQ(disk.Do(board, DISK_WRITE, 0, BUF_FOR_WRITEBACK, 512).status, BLOCK_STATUS_OK);
    gRealFiles = gImageFiles;
    gImageFiles = &c.files;
    int32_t state = DISK_DISMOUNTED;
    bool flagsChanged = false;
    char* error = DiskChangeMedium(disk.m, &state, path.c_str(), 0, 0, 1, 0, &flagsChanged);
    gImageFiles = gRealFiles;
    EXPECT_EQ(error ? std::string(error) : "", "");
    FreeSystemErrorText(error);
    EXPECT_TRUE(TempDir::Read(path) == Pattern(512, 99) + old.substr(512));
    size_t files = 0;
    for (auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
  }
}

// The status pair mounts with the settings given, reports them, and keeps
// the settings of a dismounted unit for its next mount.
TEST(DiskStatusPair, MountReportAndDismount) {
  TempDir dir;
  std::string path = dir.Write("pair.dsk", std::string(2048, 4));
  DiskMedium* m = NewDiskMedium();
  m->state = DISK_DISMOUNTED;
  int32_t state = 1;
  bool flagsChanged = false;
  char* error = DiskChangeMedium(m, &state, dir.File("missing.dsk").c_str(), 0, 0, 0, 0, &flagsChanged);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error), SystemText(2));
  FreeSystemErrorText(error);
  EXPECT_EQ(state, DISK_DISMOUNTED);
  EXPECT_FALSE(flagsChanged);

  state = 1;
  EXPECT_EQ(DiskChangeMedium(m, &state, path.c_str(), 1, 0, 0, 0, &flagsChanged), nullptr);
  EXPECT_EQ(state, DISK_ONLINE_STATE);
  EXPECT_TRUE(flagsChanged);
  int32_t s = 0;
  const char* name = nullptr;
  uint32_t wp = 0, size = 9, wb = 9, rx50 = 9, notify = 9;
  EXPECT_EQ(DiskQueryMedium(m, &s, &name, &wp, &size, &wb, &rx50, &notify), 0x0Cu);
  EXPECT_EQ(s, 1);
  EXPECT_STREQ(name, path.c_str());
  EXPECT_EQ(name, m->name);  // the medium's own string
  EXPECT_EQ(wp, 1u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(notify, 0u);
  EXPECT_EQ(DiskQueryMedium(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0x0Cu);

  // A mounted unit asked for its own state changes nothing.
  state = 1;
  EXPECT_EQ(DiskChangeMedium(m, &state, "other", 0, 7, 0, 1, &flagsChanged), nullptr);
  EXPECT_FALSE(flagsChanged);
  EXPECT_STREQ(m->name, path.c_str());

  state = DISK_DISMOUNTED;
  EXPECT_EQ(DiskChangeMedium(m, &state, "", 0, 4, 0, 0, &flagsChanged), nullptr);
  EXPECT_EQ(state, DISK_DISMOUNTED);
  EXPECT_TRUE(flagsChanged);
  EXPECT_EQ(m->name, nullptr);
  EXPECT_EQ(m->sizeOption, 4u);
  EXPECT_EQ(m->handle, nullptr);
  m->isMemory = 1;
  EXPECT_EQ(DiskQueryMedium(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0x0Eu);
  FreeDiskMedium(m);
}

}  // namespace
