// Opening an image so that a refused mount can leave it as it was found.
#include "devices/disk/imagefile.h"

namespace {

constexpr uint32_t ERROR_FILE_NOT_FOUND_CODE = 2;
constexpr uint32_t ERROR_FILE_EXISTS_CODE = 80;

}  // namespace

// Open-always in two steps, so that the open knows whether it made the
// file: only a file it made may be deleted again, never one that another
// program made in the meantime.
ImageFile* OpenImageFile(const char* path, ImageAccess access, ImageShare share, bool create, ImageHint hint,
                         ImageFound* found, uint32_t* error) {
  *found = {false, IMAGE_LENGTH_UNKNOWN};
  ImageFile* file = gImageFiles->Open(path, access, share, IMAGE_OPEN_EXISTING, hint, error);
  if (file || !create || *error != ERROR_FILE_NOT_FOUND_CODE) return file;
  file = gImageFiles->Open(path, access, share, IMAGE_CREATE_NEW, hint, error);
  if (file) {
    found->created = true;
    return file;
  }
  if (*error != ERROR_FILE_EXISTS_CODE) return nullptr;
  return gImageFiles->Open(path, access, share, IMAGE_OPEN_EXISTING, hint, error);
}

void CloseImageAsFound(ImageFile* file, const char* path, const ImageFound& found) {
  if (file && !found.created && found.length != IMAGE_LENGTH_UNKNOWN) {
    // A growth that failed may have grown the file part way, so the length
    // is asked rather than assumed.
    uint64_t length = 0;
    uint32_t error = 0;
    if (gImageFiles->Length(file, &length, &error) && length != found.length) {
      gImageFiles->SetLength(file, found.length, &error);
    }
  }
  if (file) gImageFiles->Close(file);
  if (found.created) gImageFiles->DeleteFile(path);
}
