// The image downloads against the simulated board.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/board/boarddriver.h"
#include "core/board/downloads.h"
#include "sim/board/simtesting.h"
#include "testsupport/testing.h"

namespace {

// Runs the download calls on a simulated board and checks the records that reach its driver. A
// test writes small files into a temporary folder, refers to them by path and length, makes the
// call, and then reads the record back by control code: fixed words first, the file bytes packed
// behind them. Injected driver results show how statuses, details and failing file indexes come
// back to the caller. The fixture opens the board before each test and closes it afterwards.
struct Image {
  std::string path;
  std::string data;
  ImageFileRef ref;
};

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(OpenBoard(sim_.name().c_str()), INVALID_HANDLE_VALUE); }
  void TearDown() override { CloseBoard(); }

  Image Make(const std::string& name, const std::string& data) {
    Image image{dir_.Write(name, data), data, {}};
    return image;
  }
  // The reference borrows the path's buffer, so the Image has to outlive it and its path must stay
  // unchanged. Taking a non-const Image keeps temporaries out.
  static ImageFileRef Ref(Image& image, uint32_t length) { return ImageFileRef{image.path.data(), length}; }
  static ImageFileRef Ref(Image& image) { return Ref(image, static_cast<uint32_t>(image.data.size())); }

  std::vector<uint8_t> Record(uint32_t code) { return SimDownloadRecord(sim_.board(), code); }
  // The offset is in bytes. memcpy avoids an unaligned or wrongly typed read from the byte vector.
  static uint32_t Word(const std::vector<uint8_t>& record, size_t at) {
    uint32_t value;
    memcpy(&value, record.data() + at, 4);
    return value;
  }
  static std::string Tail(const std::vector<uint8_t>& record, size_t at) {
    return std::string(record.begin() + static_cast<long>(at), record.end());
  }

  SimTestBoard sim_{SimDefaultScenario(2)};
  TempDir dir_;
};

}  // namespace

TEST_F(Downloads, InitBoardPacksTheHeaderAndTheFourFilesInOrder) {
  Image uld = Make("a.uld", "LOADER"), uco = Make("a.uco", "MICRO"), bin = Make("a.bin", "FIRMWARE!"),
        iot = Make("a.iot", "IO");
  ImageFileRef r1 = Ref(uld), r2 = Ref(uco), r3 = Ref(bin), r4 = Ref(iot);
  char* failing = nullptr;
  EXPECT_EQ(InitBoard(&failing, 0x1111, 0x2222, &r1, &r2, &r3, &r4), 0);
  std::vector<uint8_t> record = Record(IOCTL_INITBOARD);
  // The fixed part is 32 bytes, with the four file lengths at 16, 20, 24 and 28; the files follow
  // without padding, which makes 54 bytes here.
  ASSERT_EQ(record.size(), 32u + 6 + 5 + 9 + 2);
  EXPECT_EQ(Word(record, 8), 0x1111u);
  EXPECT_EQ(Word(record, 12), 0x2222u);
  EXPECT_EQ(Word(record, 16), 6u);
  EXPECT_EQ(Word(record, 20), 5u);
  EXPECT_EQ(Word(record, 24), 9u);
  EXPECT_EQ(Word(record, 28), 2u);
  EXPECT_EQ(Tail(record, 32), "LOADERMICROFIRMWARE!IO");
}

TEST_F(Downloads, InitBoardNamesTheFileTheDriverReportsFailing) {
  Image f[4] = {Make("1", "a"), Make("2", "b"), Make("3", "c"), Make("4", "d")};
  ImageFileRef r[4] = {Ref(f[0]), Ref(f[1]), Ref(f[2]), Ref(f[3])};
  struct Case {
    uint32_t index;
    // Indexes 0 to 3 name the files in argument order. Index 9 matches none of them, and the third
    // file is reported.
    int file;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {9, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    SimInject(sim_.board(), SimInjection{IOCTL_INITBOARD, SIM_ANY, 0, 4, SIM_ANY, c.index, 1});
    char* failing = nullptr;
    EXPECT_EQ(InitBoard(&failing, 0, 0, &r[0], &r[1], &r[2], &r[3]), 4);
    // This compares pointers, not text: the caller gets back its own fileName pointer, so there is
    // nothing to free.
    EXPECT_EQ(failing, r[c.file].fileName);
  }
}

TEST_F(Downloads, AReferenceLongerThanItsFileFailsWith2NamingThatFile) {
  Image a = Make("a", "12345"), b = Make("b", "123");
  // The reference claims 4 bytes of a file that has 3.
  ImageFileRef good = Ref(a), longer = Ref(b, 4);
  char* failing = nullptr;
  EXPECT_EQ(InitBoard(&failing, 0, 0, &good, &longer, nullptr, nullptr), DOWNLOAD_FILE_ERROR);
  EXPECT_EQ(failing, longer.fileName);
  failing = nullptr;
  uint32_t detail = 0;
  EXPECT_EQ(LoadBusAdapter(&failing, &good, &longer, &detail), DOWNLOAD_FILE_ERROR);
  EXPECT_EQ(failing, longer.fileName);
  EXPECT_EQ(DownloadX86(0x80, &longer, 0), DOWNLOAD_FILE_ERROR);
  EXPECT_EQ(UmrInit(&longer), DOWNLOAD_FILE_ERROR);
  // The log still holds the board info query made by the open. Any other code would mean that a
  // download was sent although a file could not be read in full.
  for (const SimCall& call : SimCallLog(sim_.board())) {
    EXPECT_EQ(call.code, IOCTL_GETBOARDINFO) << "no download reached the driver";
  }
}

TEST_F(Downloads, AZeroLengthReferenceIsNeverOpened) {
  Image bin = Make("fw.bin", "FW");
  // Nothing is created at this path, so an attempt to open it would fail the call; success shows
  // that length 0 skips the file.
  std::string missing = dir_.File("no-such-file");
  ImageFileRef none{missing.data(), 0}, firmware = Ref(bin);
  char* failing = nullptr;
  EXPECT_EQ(InitBoard(&failing, 0, 0, &none, &none, &firmware, &none), 0);
  std::vector<uint8_t> record = Record(IOCTL_INITBOARD);
  EXPECT_EQ(Word(record, 16), 0u);
  EXPECT_EQ(Word(record, 24), 2u);
  EXPECT_EQ(Word(record, 28), 0u);
  EXPECT_EQ(Tail(record, 32), "FW");
}

TEST_F(Downloads, OtherRecordsCarryTheirWordsAndResults) {
  Image x86 = Make("x86.bin", "X86PROG"), umr = Make("umr.bin", "UMR"), cld = Make("c", "CLD"),
        fwa = Make("f", "FWA!");
  ImageFileRef rx = Ref(x86), ru = Ref(umr), rc = Ref(cld), rf = Ref(fwa);

  EXPECT_EQ(DownloadX86(0x80, &rx, 0x12345678), 0);
  std::vector<uint8_t> record = Record(IOCTL_DOWNLOADX86);
  // The 0x80 is checked as the low 16 bits and the upper half separately as 0, so stray bytes
  // beside the value would be noticed.
  EXPECT_EQ(Word(record, 4) & 0xFFFF, 0x80u);
  EXPECT_EQ(Word(record, 4) >> 16, 0u);
  EXPECT_EQ(Word(record, 8), 0x12345678u);
  EXPECT_EQ(Word(record, 12), 7u);
  EXPECT_EQ(Tail(record, 16), "X86PROG");

  SimInject(sim_.board(), SimInjection{IOCTL_UMRINIT, SIM_ANY, 0, 7, SIM_ANY, 0, 1});
  // The driver's status comes back unchanged as the result, while the record is still complete.
  EXPECT_EQ(UmrInit(&ru), 7);
  record = Record(IOCTL_UMRINIT);
  EXPECT_EQ(Word(record, 4), 3u);
  EXPECT_EQ(Tail(record, 8), "UMR");

  SimInject(sim_.board(), SimInjection{IOCTL_LOADBUSADAPTER, SIM_ANY, 0, 5, SIM_ANY, 0xDEADBEEF, 1});
  char* failing = nullptr;
  uint32_t detail = 0;
  EXPECT_EQ(LoadBusAdapter(&failing, &rc, &rf, &detail), 5);
  EXPECT_EQ(detail, 0xDEADBEEFu);
  record = Record(IOCTL_LOADBUSADAPTER);
  EXPECT_EQ(Word(record, 8), 3u);
  EXPECT_EQ(Word(record, 12), 4u);
  EXPECT_EQ(Tail(record, 16), "CLDFWA!");
}

TEST_F(Downloads, AFailingDriverCallGives10) {
  Image x86 = Make("x86.bin", "X");
  ImageFileRef rx = Ref(x86);
  SimInject(sim_.board(), SimInjection{IOCTL_DOWNLOADX86, SIM_ANY, ERROR_IO_DEVICE, 0, SIM_ANY, 0, 1});
  EXPECT_EQ(DownloadX86(0x80, &rx, 0), DOWNLOAD_DRIVER_ERROR);
  // With no board open the result is the same as for a failed driver call. TearDown closes once
  // more, so CloseBoard has to accept a board that is already closed.
  CloseBoard();
  EXPECT_EQ(DownloadX86(0x80, &rx, 0), DOWNLOAD_DRIVER_ERROR);
}
