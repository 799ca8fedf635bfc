// The four image downloads of board bring-up. Each builds its record (header,
// then the files' data in order), hands it to the driver as the output buffer
// and returns the status word the driver wrote, or its own code when the
// driver call could not be made or failed.
#pragma once
#include <cstdint>

// A file for a download; the caller measures it. Length 0 (or a null
// reference) is skipped: the file is not opened and sends no data.
struct ImageFileRef {
  char* fileName;
  uint32_t length;
};

// Results of the download operations besides the driver's status word.
constexpr uint16_t DOWNLOAD_FILE_ERROR = 2;    // a file failed to open or read whole
constexpr uint16_t DOWNLOAD_NO_MEMORY = 3;     // the record failed to allocate
constexpr uint16_t DOWNLOAD_DRIVER_ERROR = 10; // the driver call failed

// Files 1 to 4: microcode loader, microcode, firmware, I/O type (kind 1 sends
// the firmware alone). *failingFile gets the name of the file that failed to
// read (result 2) or that the driver names as failing.
uint16_t InitBoard(char** failingFile, uint32_t clockWord1, uint32_t clockWord2, const ImageFileRef* file1,
                   const ImageFileRef* file2, const ImageFileRef* file3, const ImageFileRef* file4);

// The Unibus map logic image.
uint16_t UmrInit(const ImageFileRef* file);

// The x86 program; the two words go to offsets 4 and 8 of the record.
uint16_t DownloadX86(uint16_t word1, const ImageFileRef* file, uint32_t word2);

// The bus adapter's cache loader and adapter interface images; *detail gets
// the adapter's response word.
uint16_t LoadBusAdapter(char** failingFile, const ImageFileRef* file1, const ImageFileRef* file2,
                        uint32_t* detail);
