// A stand-in floppy drive for the tests of the Floppy type: the image file
// table with drives A: and B: in front of the real files. A drive answers the
// geometry query with the geometry and media type it was given and reads and
// writes a backing image file; an empty drive fails to open with "not
// ready" (21). Never linked into the product.
#pragma once
#include <cstdint>
#include <string>

#include "devices/disk/imagefile.h"

class FloppyStandIn {
 public:
  FloppyStandIn();  // puts the table in force; both drives empty
  ~FloppyStandIn();
  FloppyStandIn(const FloppyStandIn&) = delete;
  FloppyStandIn& operator=(const FloppyStandIn&) = delete;

  // Inserts a diskette backed by the file at image (drive 0 A:, 1 B:).
  void Insert(int drive, const std::string& image, const DriveGeometry& geometry);
  void Eject(int drive);
  int opens = 0;  // drive opens so far

  // An RX50 diskette (80 x 1 x 10 x 512, media type 14) and a 1.44 MB one.
  static DriveGeometry Rx50();
  static DriveGeometry Floppy144();

 private:
  struct Drive {
    bool present = false;
    std::string image;
    DriveGeometry geometry{};
  };
  static ImageFile* Open(const char* path, ImageAccess access, ImageShare share, ImageDisposition disposition,
                         ImageHint hint, uint32_t* error);
  static bool GetDriveGeometry(ImageFile* file, DriveGeometry* geometry, uint32_t* error);
  static void Close(ImageFile* file);
  static FloppyStandIn* current;
  Drive drives_[2];
  ImageFile* handles_[2] = {};  // open drive handles, to answer the geometry query
  ImageFileOps table_;
  const ImageFileOps* saved_;
};
