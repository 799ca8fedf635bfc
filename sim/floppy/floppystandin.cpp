/*
 * Replaces the global image file table with a copy whose open, close and geometry entries are its
 * own, so code that goes through gImageFiles meets the drives unchanged. The entries are static
 * functions and find the one live object through current, so only one may exist at a time. Open
 * notes the handle it gave for a drive, and the geometry query later recognises the drive by it.
 */
#include "sim/floppy/floppystandin.h"

#include <cctype>
#include <cstring>

FloppyStandIn* FloppyStandIn::current = nullptr;

// table_ starts as a copy of the real table, so the entries not replaced below still act on real
// files.
FloppyStandIn::FloppyStandIn() : table_(kImageFiles), saved_(gImageFiles) {
  current = this;
  table_.Open = Open;
  table_.Close = Close;
  table_.GetDriveGeometry = GetDriveGeometry;
  gImageFiles = &table_;
}

FloppyStandIn::~FloppyStandIn() {
  gImageFiles = saved_;
  current = nullptr;
}

void FloppyStandIn::Insert(int drive, const std::string& image, const DriveGeometry& geometry) {
  drives_[drive] = {true, image, geometry};
}

void FloppyStandIn::Eject(int drive) { drives_[drive].present = false; }

// 80 x 1 x 10 x 512 makes 409,600 bytes.
DriveGeometry FloppyStandIn::Rx50() { return {80, 14, 1, 10, 512}; }
DriveGeometry FloppyStandIn::Floppy144() { return {80, 2, 2, 18, 512}; }

// "\\.\A:" and "\\.\B:" name the drives; every other path is a real file.
ImageFile* FloppyStandIn::Open(const char* path, ImageAccess access, ImageShare share, ImageDisposition disposition,
                               ImageHint hint, uint32_t* error) {
  FloppyStandIn* self = current;
  if (strncmp(path, "\\\\.\\", 4) == 0 && path[5] == ':' && path[6] == 0) {
    // "\\.\b:" gives drive 1; "\\.\C:" gives 2 and is refused as not ready.
    int drive = toupper(static_cast<unsigned char>(path[4])) - 'A';
    if (drive < 0 || drive > 1 || !self->drives_[drive].present) {
      *error = 21;  // the device is not ready
      return nullptr;
    }
    self->opens++;
    // The caller's disposition is dropped, so opening a drive does not ask for the backing file to
    // be created.
    ImageFile* file = kImageFiles.Open(self->drives_[drive].image.c_str(), access, share, IMAGE_OPEN_EXISTING,
                                       hint, error);
    if (file) self->handles_[drive] = file;
    return file;
  }
  return kImageFiles.Open(path, access, share, disposition, hint, error);
}

void FloppyStandIn::Close(ImageFile* file) {
  // Forgotten before the close, so that a later file at the same address is not taken for a drive.
  for (ImageFile*& handle : current->handles_) {
    if (handle == file) handle = nullptr;
  }
  kImageFiles.Close(file);
}

bool FloppyStandIn::GetDriveGeometry(ImageFile* file, DriveGeometry* geometry, uint32_t* error) {
  for (int drive = 0; drive < 2; drive++) {
    if (current->handles_[drive] == file) {
      if (!current->drives_[drive].present) break;  // ejected while open
      *geometry = current->drives_[drive].geometry;
      return true;
    }
  }
  *error = 21;
  return false;
}
