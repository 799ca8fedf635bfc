// The size of the image to build and the two forms that choose it: a total
// in bytes, blocks, kilobytes or megabytes, and a geometry of heads,
// sectors and cylinders. The forms' arithmetic lives here, apart from their
// windows; totals are 64-bit, as a geometry of 256 x 256 x 2048 sectors of
// 4096 bytes already needs 40 bits.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest total either form accepts (the image writer's own limit is
// lower, and it says so).
constexpr uint64_t MAX_FORM_TOTAL = 4294967296ull;

enum BadSectorType : uint32_t {
  BAD_NONE = 0,
  BAD_RL01 = 1,
  BAD_RL02 = 2,
  BAD_RK06 = 3,
  BAD_RK07 = 4,
  BAD_RM80 = 5,
};

// The values the main window, the three size forms and Build share.
struct SharedSizes {
  uint64_t imageSize;      // bytes; 0 until a size is chosen
  uint32_t sectorBytes;    // 64 x 2^k, k 0-6
  uint32_t badSectorType;  // BadSectorType
  uint32_t trackSectors;   // sectors per track for the bad-sector table
};

// The number formed by the text's decimal digits, every other character
// ignored ("1,024" is 1024, "N/A" 0); saturates instead of wrapping.
uint64_t DigitsValue(const char* text);

// The value with a ',' between groups of three digits. "#,###" forms leave
// 0 empty (zeroAsEmpty), "#,##0" forms show "0".
void FormatThousands(uint64_t value, bool zeroAsEmpty, char* out, size_t size);

// The main window's size text: "N/A" for 0, else "#,##0".
void FormatImageSize(uint64_t value, char* out, size_t size);

// Block and sector sizes: option k is 64 x 2^k bytes.
constexpr int BLOCK_SIZE_COUNT = 7;
constexpr uint32_t BlockSizeOf(int index) { return 64u << index; }
// The option of a size, or 3 (512 bytes) when none matches.
int BlockSizeIndex(uint32_t sectorBytes);

// The total-bytes form: a count typed in one of six units.
enum SizeUnit : uint32_t {
  UNIT_BYTES = 0,
  UNIT_BLOCKS = 1,  // the form's sector size
  UNIT_KB1000 = 2,
  UNIT_KB1024 = 3,
  UNIT_MB1000000 = 4,
  UNIT_MB1048576 = 5,
};
constexpr int SIZE_UNIT_COUNT = 6;
constexpr size_t FIELD_TEXT_SIZE = 48;

struct BytesForm {
  uint32_t unit;         // SizeUnit
  uint32_t sectorBytes;  // the form's own copy while it is open
  uint32_t badOption;    // BAD_NONE to BAD_RK07
  char count[FIELD_TEXT_SIZE];
};

// What a form shows as its total and whether it may be accepted.
struct FormTotal {
  uint64_t bytes;
  bool acceptEnabled;  // 0 < bytes <= MAX_FORM_TOTAL
  char text[32];
};

BytesForm NewBytesForm();  // megabytes of 1048576, no bad-sector table
uint64_t BytesFormMultiplier(const BytesForm& form);
// The count is read as a decimal number (a fraction allowed, as a change
// of unit may leave one) and multiplied exactly; "N/A" when it reads as 0
// or the total does not fit in 64 bits, else the total "#,###" (empty when
// it rounds to 0).
FormTotal BytesFormTotal(const BytesForm& form);
// On activation: the shared sector size, the unit chosen again with the
// total kept, the shared bad-sector type unless it is RM80.
void BytesFormActivate(BytesForm* form, const SharedSizes& shared);
// A new unit, or a new block size (which also selects nothing else): the
// total stays and the count follows, written out to its last decimal.
void BytesFormChooseUnit(BytesForm* form, uint32_t unit);
void BytesFormChooseBlockSize(BytesForm* form, int index);
// The block-size options are enabled only for the unit of blocks.
inline bool BytesFormBlockSizesEnabled(const BytesForm& form) { return form.unit == UNIT_BLOCKS; }
void BytesFormAccept(const BytesForm& form, SharedSizes* shared);

// The geometry form: heads, sectors and cylinders and a sector size.
enum GeometryField { FIELD_HEADS = 0, FIELD_SECTORS = 1, FIELD_CYLINDERS = 2 };
constexpr int GEOMETRY_FIELD_COUNT = 3;
// The scroll bars beside the fields: their maxima and large steps.
constexpr uint32_t GEOMETRY_SCROLL_MAX[GEOMETRY_FIELD_COUNT] = {256, 256, 2048};
constexpr uint32_t GEOMETRY_SCROLL_STEP[GEOMETRY_FIELD_COUNT] = {50, 50, 200};

struct GeometryForm {
  uint32_t sectorBytes;
  uint32_t badOption;  // BAD_NONE to BAD_RM80
  char fields[GEOMETRY_FIELD_COUNT][FIELD_TEXT_SIZE];
};

struct GeometryTotal {
  FormTotal total;  // text "#,##0"
  // A field holding a number above 0 sets its bar: enabled at the value
  // when the bar reaches it, else disabled. Any other field leaves its bar
  // as it is, so a bar moved down to 0 can move up again.
  bool scrollSet[GEOMETRY_FIELD_COUNT];
  bool scrollEnabled[GEOMETRY_FIELD_COUNT];    // when set
  uint32_t scrollValue[GEOMETRY_FIELD_COUNT];  // when enabled
};

GeometryForm NewGeometryForm();  // fields "0"
// A field's whole decimal number (blanks around it allowed); false for
// anything else, a number past 64 bits among it.
bool GeometryFieldValue(const char* text, uint64_t* value);
// The sector size times every field; 0 when a field is not a number above
// 0, else "N/A" (and 0 bytes) when the product does not fit in 64 bits.
GeometryTotal GeometryFormTotal(const GeometryForm& form);
void GeometryFormActivate(GeometryForm* form, const SharedSizes& shared);
inline void GeometryFormChooseBlockSize(GeometryForm* form, int index) { form->sectorBytes = BlockSizeOf(index); }
// Also turns the total-bytes form to the same number of blocks.
void GeometryFormAccept(const GeometryForm& form, SharedSizes* shared, BytesForm* bytes);
