// The image writer on real files: exact sizes, the three kinds of
// bad-sector table at their places, the RK serial from a fixed clock, the
// refusals that leave an existing file alone, and failures that remove the
// half-built file.
#include "volmake/imagebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devices/disk/imagefile.h"
#include "testsupport/testing.h"
#include "volmake/sizes.h"

namespace {

// The window side, recorded; questions answered as set.
struct Recorder {
  bool answer = true;
  std::vector<BuildQuestion> asked;
  std::vector<std::string> failures;
  std::vector<int> progress;

  // The lambdas capture nothing and get the Recorder back through the context pointer, so it must
  // outlive the returned ImageBuildUi. The clock is fixed at 14:35:42 on 31 December 2001, the
  // moment whose serial Rk() holds.
  ImageBuildUi Ui() {
    return {this,
            [](void* c, BuildQuestion q) {
              auto* r = static_cast<Recorder*>(c);
              r->asked.push_back(q);
              return r->answer;
            },
            [](void* c, const char* text) { static_cast<Recorder*>(c)->failures.push_back(text); },
            [](void* c, int percent) { static_cast<Recorder*>(c)->progress.push_back(percent); },
            [](PackClock* clock) { *clock = {42, 35, 14, 31, 12, 2001}; }};
  }
};

// The length 8 is given because the text holds zero bytes, at which a plain conversion from a C
// string would stop. One copy covers two 512-byte sectors, so a track of 20 sectors takes ten
// copies.
std::string Rl() {
  std::string block(1024, '\xFF');
  block.replace(0, 8, std::string("\x07\x15\x24\x00\x00\x00\x00\x00", 8));
  return block;
}
// The first four bytes are the serial words 0x68EA and 0x5E7D, low byte first.
std::string Rk() {  // 14:35:42 on 31 December 2001
  std::string block(512, '\xFF');
  block.replace(0, 8, std::string("\xEA\x68\x7D\x5E\x00\x00\x00\x00", 8));
  return block;
}
std::string Rm80() {
  std::string block(512, '\xFF');
  block.replace(0, 20, std::string("\x69\x77\xC8\x60", 4) + std::string(16, '\0'));
  return block;
}
std::string Times(const std::string& block, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += block;
  return out;
}

TEST(ImageBuild, SizesAndTables) {
  // RL and RK tables fill the last trackSectors x 512 bytes of the image, whatever the geometry
  // says: rl01 has no heads or cylinders, and its 40 sectors give 20480 bytes. The RM80 table is
  // placed by geometry instead, and the 7-byte image shows that a size is not rounded up to a
  // sector.
  struct Case {
    const char* name;
    ImageBuildRequest request;
    uint64_t tableAt;
    std::string table;
  } cases[] = {
      {"floppy", {nullptr, 1474560, BAD_NONE, 18, 2, 80}, 0, ""},
      {"tiny", {nullptr, 7, BAD_NONE, 0, 0, 0}, 0, ""},
      {"rl02", {nullptr, 10485760, BAD_RL02, 20, 2, 512}, 10485760 - 10240, Times(Rl(), 10)},
      {"rl01", {nullptr, 5242880, BAD_RL01, 40, 0, 0}, 5242880 - 20480, Times(Rl(), 20)},
      {"rk07", {nullptr, 27320 * 512, BAD_RK07, 22, 3, 815}, 27320 * 512 - 22 * 512, Times(Rk(), 22)},
      {"rm80", {nullptr, 14ull * 31 * 10 * 512, BAD_RM80, 31, 14, 10}, 512ull * (8 * 14 * 31 - 31),
       Times(Rm80(), 10)},
      {"table is the image", {nullptr, 10240, BAD_RL02, 20, 0, 0}, 0, Times(Rl(), 10)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("image.du0");
    // The cases leave the path null because each run has its own folder; the string must live
    // until BuildImage returns.
    c.request.path = path.c_str();
    Recorder ui;
    ASSERT_EQ(BuildImage(c.request, ui.Ui()), BUILD_DONE);
    EXPECT_TRUE(ui.asked.empty());
    // The streamed text is evaluated only when the expectation fails, so failures[0] is not read
    // from an empty list.
    EXPECT_TRUE(ui.failures.empty()) << ui.failures[0];
    std::string image = TempDir::Read(path);
    ASSERT_EQ(image.size(), c.request.size);
    std::string expected(c.request.size, '\0');
    // Cases without a table have offset 0 and an empty text, so this changes nothing and the whole
    // image must be zeros.
    expected.replace(c.tableAt, c.table.size(), c.table);
    EXPECT_TRUE(image == expected);
    // The gauge: shown at 0, rising to 100, hidden at the end.
    ASSERT_GE(ui.progress.size(), 3u);
    EXPECT_EQ(ui.progress.front(), 0);
    EXPECT_EQ(ui.progress[ui.progress.size() - 2], 100);
    EXPECT_EQ(ui.progress.back(), PROGRESS_HIDE);
    // The loop stops before the last entry, since PROGRESS_HIDE is a signal and not a percentage.
    // Equal neighbours are allowed.
    for (size_t i = 1; i + 1 < ui.progress.size(); i++) EXPECT_GE(ui.progress[i], ui.progress[i - 1]);
  }
}

TEST(ImageBuild, Rm80TablePlace) {
  // The last track of the third cylinder from the end of an RM80.
  uint64_t offset = 0, length = 0;
  ASSERT_TRUE(BadSectorTablePlace({"", 14ull * 31 * 561 * 512, BAD_RM80, 31, 14, 561}, &offset, &length));
  // Two of the 561 cylinders lie behind the table: 559 x 14 x 31 is 242606 blocks, less one track
  // of 31 gives block 242575. The table takes only 10 blocks of that track.
  EXPECT_EQ(offset, 512ull * (559 * 14 * 31 - 31));
  EXPECT_EQ(length, 5120u);
}

TEST(ImageBuild, RkSerialFromTheClock) {
  uint16_t words[2];
  // The first word holds the seconds, the minutes from bit 6 and the low three bits of the hour
  // from bit 12: 42 + 35 x 64 + 6 x 4096 is 0x68EA. The second holds the rest of the hour, the day
  // from bit 2, the month from bit 7 and the year from bit 11. The year field is 11 for 2001, so
  // 2006 would be 16 and wraps to 0.
  RkPackSerial({42, 35, 14, 31, 12, 2001}, words);
  EXPECT_EQ(words[0], 0x68EA);
  EXPECT_EQ(words[1], 0x5E7D);
  RkPackSerial({0, 0, 23, 1, 1, 2006}, words);  // the year field keeps four bits
  EXPECT_EQ(words[0], 7 << 12);
  EXPECT_EQ(words[1], 2 | 1 << 2 | 1 << 7 | 0 << 11);
}

// Every refusal comes before the file is touched: an existing image stays.
TEST(ImageBuild, RefusalsLeaveAnExistingFileAlone) {
  // The limits are tried just past their edge: one byte over the maximum, 9 sectors where 10 are
  // needed, an image 512 bytes shorter than its table. For the RM80, 1 cylinder leaves no third
  // one from the end, 600 cylinders put the table at block 259501 of an image of 243474, and 0
  // heads put it before the start.
  struct Case {
    ImageBuildRequest request;
    const char* message;
  } cases[] = {
      {{nullptr, 2147483647, BAD_NONE, 0, 0, 0},
       "Container files built using this utility have a maximum size of 2,147,483,646"},
      {{nullptr, 10485760, BAD_RL02, 21, 2, 512}, "Sectors can't be 0 for RL01/RL02 bad file information"},
      {{nullptr, 10485760, BAD_RL01, 0, 2, 512}, "Sectors can't be 0 for RL01/RL02 bad file information"},
      {{nullptr, 10485760, BAD_RK06, 9, 2, 512}, "Sectors can't be less than 10 for RK06/RK07 bad file information"},
      {{nullptr, 10485760, BAD_RM80, 30, 14, 561}, "Sectors must be 31 for RM80 bad file information"},
      // Tables that would lie outside the image.
      {{nullptr, 10240 - 512, BAD_RL02, 20, 0, 0}, "The bad file information does not fit in a container of this size"},
      {{nullptr, 1024, BAD_RK07, 22, 0, 0}, "The bad file information does not fit in a container of this size"},
      {{nullptr, 14ull * 31 * 561 * 512, BAD_RM80, 31, 14, 1}, "The bad file information does not fit in a container of this size"},
      {{nullptr, 14ull * 31 * 561 * 512, BAD_RM80, 31, 14, 600}, "The bad file information does not fit in a container of this size"},
      {{nullptr, 14ull * 31 * 561 * 512, BAD_RM80, 31, 0, 561}, "The bad file information does not fit in a container of this size"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    std::string path = dir.Write("image.du0", "ORIGINAL");
    c.request.path = path.c_str();
    Recorder ui;
    EXPECT_EQ(BuildImage(c.request, ui.Ui()), BUILD_STOPPED);
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0], c.message);
    // The file is not empty and would normally raise ASK_REPLACE, so an empty list shows that the
    // checks run before that question.
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_TRUE(ui.progress.empty());
    EXPECT_EQ(TempDir::Read(path), "ORIGINAL");
  }
}

TEST(ImageBuild, QuestionsAndTheirAnswers) {
  TempDir dir;
  std::string path = dir.File("image.du0");
  Recorder ui;
  // No size: OK goes back to the window, Cancel ends the program.
  EXPECT_EQ(BuildImage({path.c_str(), 0, BAD_NONE, 0, 0, 0}, ui.Ui()), BUILD_STOPPED);
  // The answer stays Cancel until it is set again, so it also applies to the first ASK_REPLACE
  // below. Only the missing size turns Cancel into BUILD_END_PROGRAM; the other questions give
  // BUILD_STOPPED.
  ui.answer = false;
  EXPECT_EQ(BuildImage({path.c_str(), 0, BAD_NONE, 0, 0, 0}, ui.Ui()), BUILD_END_PROGRAM);
  EXPECT_EQ(ui.asked, (std::vector<BuildQuestion>{ASK_NO_SIZE, ASK_NO_SIZE}));
  EXPECT_FALSE(std::filesystem::exists(path));

  // An existing image: Cancel keeps it as it was, OK replaces it.
  dir.Write("image.du0", "ORIGINAL");
  ui.asked.clear();
  EXPECT_EQ(BuildImage({path.c_str(), 4096, BAD_NONE, 0, 0, 0}, ui.Ui()), BUILD_STOPPED);
  EXPECT_EQ(ui.asked, std::vector<BuildQuestion>{ASK_REPLACE});
  EXPECT_EQ(TempDir::Read(path), "ORIGINAL");
  ui.answer = true;
  EXPECT_EQ(BuildImage({path.c_str(), 4096, BAD_NONE, 0, 0, 0}, ui.Ui()), BUILD_DONE);
  EXPECT_EQ(TempDir::Read(path), std::string(4096, '\0'));

  // An empty file is replaced without a question.
  dir.Write("image.du0", "");
  // Clears the ASK_REPLACE that the successful replacement above recorded, so that the list shows
  // this build alone.
  ui.asked.clear();
  EXPECT_EQ(BuildImage({path.c_str(), 512, BAD_NONE, 0, 0, 0}, ui.Ui()), BUILD_DONE);
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_EQ(TempDir::Read(path).size(), 512u);

  // A large image is announced; Cancel creates nothing.
  std::string large = dir.File("large.dsk");
  ui.answer = false;
  // One byte above SLOW_IMAGE_SIZE is enough to raise the question, and the Cancel set above keeps
  // the test from writing an image that large.
  EXPECT_EQ(BuildImage({large.c_str(), SLOW_IMAGE_SIZE + 1, BAD_NONE, 0, 0, 0}, ui.Ui()), BUILD_STOPPED);
  EXPECT_EQ(ui.asked.back(), ASK_SLOW_FAT);
  EXPECT_FALSE(std::filesystem::exists(large));

  char text[300];
  FormatBuildDone("C:\\IMAGES\\image.du0", 1474560, text, sizeof text);
  EXPECT_STREQ(text, "C:\\IMAGES\\image.du0 was created with 1,474,560 bytes");
}

// The real files, except that a write fails: the nth one, or every write of
// more than one byte (the table's blocks).
class FailingWrites {
 public:
  // Starts from a copy of the real table, swaps in only WriteAt and points the global gImageFiles
  // at the copy, so every other operation stays real.
  FailingWrites(int failAt, bool failBlocks) : table_(kImageFiles), saved_(gImageFiles) {
    current = this;
    failAt_ = failAt;
    failBlocks_ = failBlocks;
    table_.WriteAt = WriteAt;
    gImageFiles = &table_;
  }
  // Puts the previous table back; otherwise gImageFiles would point into a destroyed object when
  // the next build runs.
  ~FailingWrites() {
    gImageFiles = saved_;
    current = nullptr;
  }

 private:
  static bool WriteAt(ImageFile* f, uint64_t o, const void* d, uint32_t n, uint32_t* moved, uint32_t* error) {
    // The countdown runs on every call and hits 0 only at the chosen write. A start of 0 goes
    // straight to -1, so that case fails through failBlocks_ alone, which lets the one-byte writes
    // that extend the file pass.
    if (--current->failAt_ == 0 || (current->failBlocks_ && n > 1)) {
      *moved = 0;
      *error = 112;
      return false;
    }
    return kImageFiles.WriteAt(f, o, d, n, moved, error);
  }
  // WriteAt is a static function with no context argument, so it finds its settings here. That
  // allows one FailingWrites at a time.
  static inline FailingWrites* current = nullptr;
  int failAt_;
  bool failBlocks_;
  ImageFileOps table_;
  const ImageFileOps* saved_;
};

TEST(ImageBuild, AFailedWriteRemovesTheFile) {
  struct Case {
    int failAt;
    bool failBlocks;
    const char* lead;
  } cases[] = {
      {10, false, "Error while extending the file: "},
      {1, false, "Error while extending the file: "},
      {0, true, "Error writing bad file sectors: (112) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    TempDir dir;
    std::string path = dir.File("image.du0");
    // Must exist before BuildImage runs, and its destructor restores the real files at the end of
    // each pass.
    FailingWrites faults(c.failAt, c.failBlocks);
    Recorder ui;
    EXPECT_EQ(BuildImage({path.c_str(), 10485760, BAD_RL02, 20, 2, 512}, ui.Ui()), BUILD_STOPPED);
    ASSERT_EQ(ui.failures.size(), 1u);
    // Only the start is compared, up to the error number 112 in the table case, which shows that
    // WriteAt's error reaches the message.
    EXPECT_EQ(ui.failures[0].substr(0, strlen(c.lead)), c.lead);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ui.progress.back(), PROGRESS_HIDE);
  }
}

TEST(ImageBuild, AFileThatCannotBeCreatedIsReported) {
  TempDir dir;
  // The parent folder is never made, so creating the file itself fails.
  std::string path = dir.File("no-such-folder") + "/image.du0";
  Recorder ui;
  EXPECT_EQ(BuildImage({path.c_str(), 512, BAD_NONE, 0, 0, 0}, ui.Ui()), BUILD_STOPPED);
  ASSERT_EQ(ui.failures.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message.
  EXPECT_EQ(ui.failures[0].rfind("Error creating the file: ", 0), 0u);
  EXPECT_EQ(ui.progress.back(), PROGRESS_HIDE);
}

}  // namespace
