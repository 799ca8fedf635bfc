// The image downloads: one record per call, the files packed after the
// header, the driver's status written back into the record.
#include "core/board/downloads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/board/boardstate.h"
#include "core/board/driverrecords.h"

namespace {

uint32_t LengthOf(const ImageFileRef* file) { return file ? file->length : 0; }

// Reads exactly length bytes of the file.
bool ReadImage(const char* name, uint8_t* dest, uint32_t length) {
  FILE* file = fopen(name, "rb");
  if (!file) return false;
  size_t got = fread(dest, 1, length, file);
  fclose(file);
  return got == length;
}

// A zeroed record of the header size and the files' lengths, the files read
// in after the header. The record is freed by the caller; on failure it is
// null and the result says why (2 with *failing the file's name, 3).
uint16_t BuildRecord(size_t headerSize, const ImageFileRef* const* files, int fileCount, uint8_t** record,
                     uint32_t* recordSize, char** failing) {
  *record = nullptr;
  uint64_t total = headerSize;
  for (int i = 0; i < fileCount; i++) total += LengthOf(files[i]);
  if (total > UINT32_MAX) return DOWNLOAD_NO_MEMORY;
  // Not Allocate: a record too big for memory is the caller's result 3,
  // not the out-of-memory exit.
  uint8_t* data = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(total)));
  if (!data) return DOWNLOAD_NO_MEMORY;
  uint8_t* next = data + headerSize;
  for (int i = 0; i < fileCount; i++) {
    uint32_t length = LengthOf(files[i]);
    if (length == 0) continue;
    if (!ReadImage(files[i]->fileName, next, length)) {
      if (failing) *failing = files[i]->fileName;
      free(data);
      return DOWNLOAD_FILE_ERROR;
    }
    next += length;
  }
  *record = data;
  *recordSize = static_cast<uint32_t>(total);
  return 0;
}

// Hands the record to the driver; 10 when the call fails.
bool SendRecord(uint32_t code, uint8_t* record, uint32_t size) {
  return BoardCall(code, nullptr, 0, record, size);
}

}  // namespace

uint16_t InitBoard(char** failingFile, uint32_t clockWord1, uint32_t clockWord2, const ImageFileRef* file1,
                   const ImageFileRef* file2, const ImageFileRef* file3, const ImageFileRef* file4) {
  const ImageFileRef* files[4] = {file1, file2, file3, file4};
  uint8_t* data;
  uint32_t size;
  uint16_t result = BuildRecord(sizeof(InitBoardRecord), files, 4, &data, &size, failingFile);
  if (result) return result;
  auto* header = reinterpret_cast<InitBoardRecord*>(data);
  header->clockWord1 = clockWord1;
  header->clockWord2 = clockWord2;
  for (int i = 0; i < 4; i++) header->lengths[i] = LengthOf(files[i]);
  if (!SendRecord(IOCTL_INITBOARD, data, size)) {
    free(data);
    return DOWNLOAD_DRIVER_ERROR;
  }
  uint32_t index = header->failingFile;
  const ImageFileRef* failing = index == 0 ? file1 : index == 1 ? file2 : index == 3 ? file4 : file3;
  if (failingFile) *failingFile = failing ? failing->fileName : nullptr;
  result = static_cast<uint16_t>(header->status);
  free(data);
  return result;
}

uint16_t UmrInit(const ImageFileRef* file) {
  uint8_t* data;
  uint32_t size;
  uint16_t result = BuildRecord(sizeof(UmrInitRecord), &file, 1, &data, &size, nullptr);
  if (result) return result;
  auto* header = reinterpret_cast<UmrInitRecord*>(data);
  header->length = LengthOf(file);
  if (!SendRecord(IOCTL_UMRINIT, data, size)) {
    free(data);
    return DOWNLOAD_DRIVER_ERROR;
  }
  result = static_cast<uint16_t>(header->status);
  free(data);
  return result;
}

uint16_t DownloadX86(uint16_t word1, const ImageFileRef* file, uint32_t word2) {
  uint8_t* data;
  uint32_t size;
  uint16_t result = BuildRecord(sizeof(DownloadX86Record), &file, 1, &data, &size, nullptr);
  if (result) return result;
  auto* header = reinterpret_cast<DownloadX86Record*>(data);
  header->word1 = word1;
  header->word2 = word2;
  header->length = LengthOf(file);
  if (!SendRecord(IOCTL_DOWNLOADX86, data, size)) {
    free(data);
    return DOWNLOAD_DRIVER_ERROR;
  }
  result = static_cast<uint16_t>(header->status);
  free(data);
  return result;
}

uint16_t LoadBusAdapter(char** failingFile, const ImageFileRef* file1, const ImageFileRef* file2,
                        uint32_t* detail) {
  const ImageFileRef* files[2] = {file1, file2};
  uint8_t* data;
  uint32_t size;
  uint16_t result = BuildRecord(sizeof(LoadBusAdapterRecord), files, 2, &data, &size, failingFile);
  if (result) return result;
  auto* header = reinterpret_cast<LoadBusAdapterRecord*>(data);
  header->lengths[0] = LengthOf(file1);
  header->lengths[1] = LengthOf(file2);
  if (!SendRecord(IOCTL_LOADBUSADAPTER, data, size)) {
    free(data);
    return DOWNLOAD_DRIVER_ERROR;
  }
  if (detail) *detail = header->detail;
  result = static_cast<uint16_t>(header->status);
  free(data);
  return result;
}
