// Sense data and mode parameters as the SCSI disk and tape types read and
// write them, and the three outcomes of a pass-through command. Portable.
#pragma once
#include <cstdint>

// Outcome of a command (the numbers of the ASPI request statuses).
constexpr uint32_t SCSI_OUTCOME_PENDING = 0;  // a command is outstanding
constexpr uint32_t SCSI_OUTCOME_GOOD = 1;     // status GOOD
constexpr uint32_t SCSI_OUTCOME_CHECK = 4;    // CHECK CONDITION: the sense data are valid
constexpr uint32_t SCSI_OUTCOME_FAILED = 0x80;  // another status, or the call failed

constexpr uint32_t SCSI_SENSE_SIZE = 32;

// Sense keys the types tell apart.
enum ScsiSenseKey : uint16_t {
  SENSE_NO_SENSE = 0,
  SENSE_RECOVERED = 1,
  SENSE_NOT_READY = 2,
  SENSE_MEDIUM_ERROR = 3,
  SENSE_HARDWARE_ERROR = 4,
  SENSE_ILLEGAL_REQUEST = 5,
  SENSE_UNIT_ATTENTION = 6,
  SENSE_DATA_PROTECT = 7,
  SENSE_BLANK_CHECK = 8,
  SENSE_VOLUME_OVERFLOW = 0xD,
};

// The parsed sense data; 16 bytes, as the bus log's SCSI record holds it.
struct SenseSummary {
  uint16_t filemark;       // byte 2 bit 7
  uint16_t endOfMedium;    // byte 2 bit 6
  uint16_t illegalLength;  // byte 2 bit 5
  uint16_t senseKey;       // byte 2 bits 0-3
  uint32_t information;    // bytes 3-6 when valid (byte 0 bit 7), else 0; a signed residue
  uint32_t drivePosition;  // TZ30 only: bytes 11-13, little-endian
};
static_assert(sizeof(SenseSummary) == 16);

void ParseSenseBytes(const uint8_t* sense, bool tz30, SenseSummary* out);

// The mode parameter header with one block descriptor.
struct ModeParameters {
  uint8_t bufferedMode;     // byte 2 bits 4-6
  uint8_t speed;            // byte 2 bits 0-3
  uint32_t writeProtected;  // byte 2 bit 7
  uint32_t blockCount;      // bytes 5-7
  uint32_t blockLength;     // bytes 9-11
};

constexpr uint8_t MODE_PARAMETERS_LENGTH = 12;
constexpr uint8_t MODE_PARAMETERS_TZ30_LENGTH = 14;
constexpr uint8_t MODE_SENSE_LENGTH = 14;  // what the types ask a MODE SENSE for

void ParseModeParameters(const uint8_t* buffer, ModeParameters* out);
void BuildModeParameters(uint8_t* buffer, const ModeParameters* in, uint8_t length);
// Length 14 with byte 12 = 1.
void BuildModeParametersTz30(uint8_t* buffer, const ModeParameters* in);
