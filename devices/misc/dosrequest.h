// The request block of the DOS-device file service: a PDP-11 driver fills
// it in PDP-11 memory and asks the board for a DOSDEVICE_CALL; the host
// carries out the function on a host file and writes the block back with
// the result. Results are the host C run-time's errno values.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 2)
struct DosRequest {
  uint16_t function;  // DOS_OPEN ... DOS_FILEINFO
  uint16_t result;    // 0 success, else an errno value
  uint16_t handle;    // 1-100: returned by open, given to the handle functions
  uint16_t mode;      // open: access and sharing; seek: origin; find: returned attributes
  uint16_t count;     // name length, byte count or record length; returned as bytes done
  uint32_t address;   // PDP-11 physical address of the name or data; seek: the offset
};
#pragma pack(pop)
static_assert(sizeof(DosRequest) == 14);
static_assert(offsetof(DosRequest, result) == 2 && offsetof(DosRequest, handle) == 4 &&
              offsetof(DosRequest, mode) == 6 && offsetof(DosRequest, count) == 8 &&
              offsetof(DosRequest, address) == 10);

enum DosFunction : uint16_t {
  DOS_OPEN = 0,
  DOS_CREATE = 1,
  DOS_DELETE = 2,
  DOS_READ = 3,
  DOS_WRITE = 4,
  DOS_SEEK = 5,
  DOS_FINDFIRST = 6,
  DOS_FINDNEXT = 7,
  DOS_CLOSE = 8,
  DOS_VERIFY = 53,
  DOS_FILEINFO = 54,
};

// Results the service gives itself; the rest come from the host's calls.
constexpr uint16_t DOS_OK = 0;
constexpr uint16_t DOS_SHORT = 1;         // a read or compare reached the end of the file early
constexpr uint16_t DOS_NOT_FOUND = 2;     // ENOENT: also the end of a search
constexpr uint16_t DOS_BAD_HANDLE = 9;    // EBADF
constexpr uint16_t DOS_MISMATCH = 14;     // EFAULT: a compare differed, or PDP-11 memory failed
constexpr uint16_t DOS_INVALID = 22;      // EINVAL: a bad argument, an unknown function
constexpr uint16_t DOS_NO_HANDLE = 24;    // EMFILE: all handles in use
constexpr uint16_t DOS_NO_SPACE = 28;     // ENOSPC: a write wrote less than asked

constexpr uint16_t DOS_HANDLE_COUNT = 100;
constexpr uint32_t DOS_PIECE = 16384;        // the transfer buffer
constexpr uint32_t DOS_ADDRESS_MASK = 0x3FFFFF;  // PDP-11 addresses are taken modulo 4 MB
constexpr uint16_t DOS_FILEINFO_SIZE = 30;
// DOS attribute bits of a found entry: read-only, hidden, system, directory, archive.
constexpr uint16_t DOS_ATTRIBUTES = 0x01 | 0x02 | 0x04 | 0x10 | 0x20;
