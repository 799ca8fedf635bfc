// Host file services of the disk and tape units: image files, host drives,
// volume space and the replace-by-temporary write-back. One table, so that
// the units build without <windows.h> and tests can put a stand-in drive in
// front of the real files. Errors are Win32 error codes (19 write-protected,
// 21 not ready, ...), whatever the host.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImageFile;  // an open image file or drive (opaque)

enum ImageAccess : uint32_t { IMAGE_READ = 0, IMAGE_READ_WRITE = 1 };
enum ImageShare : uint32_t { IMAGE_SHARE_READ = 0, IMAGE_SHARE_READ_WRITE = 1 };
enum ImageDisposition : uint32_t { IMAGE_OPEN_EXISTING = 0, IMAGE_OPEN_ALWAYS = 1, IMAGE_CREATE_NEW = 2 };
enum ImageHint : uint32_t { IMAGE_RANDOM_ACCESS = 0, IMAGE_SEQUENTIAL_SCAN = 1 };

// What CheckImageAttributes needs to know of a path.
enum ImageAttributes : uint32_t {
  IMAGE_ATTR_MISSING = 0x01,
  IMAGE_ATTR_DIRECTORY = 0x02,
  IMAGE_ATTR_SYSTEM = 0x04,
  IMAGE_ATTR_READ_ONLY = 0x08,
};

// A drive's geometry as the platform's geometry query reports it.
struct DriveGeometry {
  uint64_t cylinders;
  uint32_t mediaType;  // the platform's MEDIA_TYPE numbering (14: RX50-like 5.25" media)
  uint32_t tracksPerCylinder;
  uint32_t sectorsPerTrack;
  uint32_t bytesPerSector;
};

constexpr uint32_t MEDIA_TYPE_RX50 = 14;

struct ImageFileOps {
  uint32_t (*Attributes)(const char* path);
  // Null on failure, with the error in *error.
  ImageFile* (*Open)(const char* path, ImageAccess access, ImageShare share,
                     ImageDisposition disposition, ImageHint hint, uint32_t* error);
  void (*Close)(ImageFile* file);
  // A file on a disk (not a pipe, console or other device).
  bool (*IsDiskFile)(ImageFile* file);
  bool (*Length)(ImageFile* file, uint64_t* length, uint32_t* error);
  bool (*SetLength)(ImageFile* file, uint64_t length, uint32_t* error);
  // Move count bytes at an absolute offset; *moved is what moved, also on
  // failure. A short transfer without an error returns true.
  bool (*ReadAt)(ImageFile* file, uint64_t offset, void* buffer, uint32_t count, uint32_t* moved,
                 uint32_t* error);
  bool (*WriteAt)(ImageFile* file, uint64_t offset, const void* data, uint32_t count,
                  uint32_t* moved, uint32_t* error);
  bool (*Flush)(ImageFile* file, uint32_t* error);
  // The geometry of an opened host drive.
  bool (*GetDriveGeometry)(ImageFile* file, DriveGeometry* geometry, uint32_t* error);
  // Space of the volume that holds path: bytes per cluster and free clusters.
  bool (*VolumeSpace)(const char* path, uint32_t* clusterBytes, uint64_t* freeClusters,
                      uint32_t* error);
  // A new empty file beside path (same folder); its name goes to tempPath
  // (260 bytes).
  ImageFile* (*CreateTempBeside)(const char* path, char* tempPath, uint32_t* error);
  // Puts the file at from in place of the file at to, whole, keeping the
  // attributes and access rights of to; fails (to unchanged) while another
  // process holds to open.
  bool (*ReplaceFile)(const char* from, const char* to, uint32_t* error);
  void (*DeleteFile)(const char* path);
  // Text on the local heap (released by FreeSystemErrorText, like the
  // system's error texts), or null when memory is out.
  char* (*LocalText)(const char* text);
};

// The table in force; tests point it at a stand-in for a while.
extern const ImageFileOps* gImageFiles;
extern const ImageFileOps kImageFiles;  // this build's real services

// The refusal of CheckImageAttributes for a path, or null when the path may
// be opened: a directory, a system file, or a read-only file while the unit
// may write. A missing file passes.
const char* ImageAttributeError(const char* path, uint32_t writeProtect);

// An image as an open found it, so that an open refused later leaves it so.
constexpr uint64_t IMAGE_LENGTH_UNKNOWN = ~uint64_t{0};
struct ImageFound {
  bool created;     // this open made the file
  uint64_t length;  // its length before the unit changed it; IMAGE_LENGTH_UNKNOWN until read
};

// Opens an image that must exist, or with create one that is made when
// missing (as open-always), telling in *found whether this open made it.
ImageFile* OpenImageFile(const char* path, ImageAccess access, ImageShare share, bool create, ImageHint hint,
                         ImageFound* found, uint32_t* error);
// Closes an image whose open was refused, leaving it as the open found it:
// a file the open made is deleted, one whose length changed since is cut
// back to it (its bytes below that length were not changed). Best effort:
// the refusal is what the caller reports.
void CloseImageAsFound(ImageFile* file, const char* path, const ImageFound& found);

// The text of a host error for a message: the system's text without its
// line end, else "System error %u".
void HostErrorText(uint32_t error, char* out, size_t size);
// The same on the local heap (null when memory is out).
char* LocalHostErrorText(uint32_t error);
