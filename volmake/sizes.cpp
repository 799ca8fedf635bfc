#include "volmake/sizes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/util/strings.h"

namespace {

constexpr uint64_t UNIT_MULTIPLIER[SIZE_UNIT_COUNT] = {1, 0, 1000, 1024, 1000000, 1048576};

FormTotal MakeTotal(uint64_t bytes, bool zeroAsEmpty) {
  FormTotal total{};
  total.bytes = bytes;
  total.acceptEnabled = bytes > 0 && bytes <= MAX_FORM_TOTAL;
  FormatThousands(bytes, zeroAsEmpty, total.text, sizeof total.text);
  return total;
}

// No count, or a total past 64 bits.
FormTotal NoTotal() {
  FormTotal none{};
  CopyText(none.text, sizeof none.text, "N/A");
  return none;
}

bool MultiplyFits(uint64_t a, uint64_t b, uint64_t* product) { return !__builtin_mul_overflow(a, b, product); }

// The count that keeps the total in the form's unit, written out exactly:
// every multiplier is 2^a x 5^b, so total / multiplier ends after at most
// 20 decimals.
void SetCountForTotal(BytesForm* form, uint64_t total) {
  uint64_t multiplier = BytesFormMultiplier(*form);
  int n = snprintf(form->count, sizeof form->count, "%llu", static_cast<unsigned long long>(total / multiplier));
  uint64_t rest = total % multiplier;
  if (rest == 0) return;
  size_t at = static_cast<size_t>(n);
  form->count[at++] = '.';
  for (; rest != 0 && at + 1 < sizeof form->count; at++) {
    rest *= 10;
    form->count[at] = static_cast<char>('0' + rest / multiplier);
    rest %= multiplier;
  }
  form->count[at] = 0;
}

// What a count reads as: no positive number, a product of the multiplier,
// or one past 64 bits.
enum CountReading { COUNT_NONE, COUNT_BYTES, COUNT_TOO_LARGE };

// The leading decimal number of the text (blanks before it, a sign, a
// fraction and an exponent allowed; what follows it ignored) times the
// multiplier, rounded half up, computed exactly: a double holds no more
// than 53 bits, and a count of large totals lost their last digits.
CountReading CountTimes(const char* text, uint64_t multiplier, uint64_t* bytes) {
  const char* p = text;
  while (*p == ' ') p++;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') p++;
  std::string digits;
  for (; *p >= '0' && *p <= '9'; p++) digits += *p;
  long long point = static_cast<long long>(digits.size());  // digits before the decimal point
  if (*p == '.') {
    for (p++; *p >= '0' && *p <= '9'; p++) digits += *p;
  }
  if (digits.empty()) return COUNT_NONE;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    bool down = *e == '-';
    if (*e == '+' || *e == '-') e++;
    long long exponent = 0;
    for (; *e >= '0' && *e <= '9'; e++) {
      if (exponent < 1000000) exponent = exponent * 10 + (*e - '0');
    }
    point += down ? -exponent : exponent;
  }
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos || negative) return COUNT_NONE;
  digits.erase(0, first);
  point -= static_cast<long long>(first);

  // The whole part, then the fraction's share rounded.
  uint64_t whole = 0;
  for (long long i = 0; i < point; i++) {
    uint64_t digit = i < static_cast<long long>(digits.size()) ? static_cast<uint64_t>(digits[i] - '0') : 0;
    if (!MultiplyFits(whole, 10, &whole) || __builtin_add_overflow(whole, digit, &whole)) return COUNT_TOO_LARGE;
  }
  if (!MultiplyFits(whole, multiplier, &whole)) return COUNT_TOO_LARGE;
  // The fraction 0.d1 d2 ... dn times the multiplier, from its last digit
  // to its first: q carries the whole part, and the remainder of the first
  // digit's step decides the rounding. A fraction below 10^-40 adds
  // nothing a multiplier of at most 2^20 could round up.
  uint64_t q = 0, r = 0;
  if (point > -40) {
    for (long long i = static_cast<long long>(digits.size()) - 1; i >= point && i >= 0; i--) {
      uint64_t step = static_cast<uint64_t>(digits[i] - '0') * multiplier + q;
      q = step / 10;
      r = step % 10;
    }
    // Zeros between the point and the first digit.
    for (long long i = point; i < 0; i++) {
      r = q % 10;
      q /= 10;
    }
  }
  uint64_t fraction = q + (r >= 5 ? 1 : 0);
  if (__builtin_add_overflow(whole, fraction, bytes)) return COUNT_TOO_LARGE;
  return COUNT_BYTES;
}

}  // namespace

uint64_t DigitsValue(const char* text) {
  uint64_t value = 0;
  for (const char* p = text; p && *p; p++) {
    if (*p < '0' || *p > '9') continue;
    uint64_t next;
    if (!MultiplyFits(value, 10, &next) || __builtin_add_overflow(next, static_cast<uint64_t>(*p - '0'), &next)) {
      return UINT64_MAX;
    }
    value = next;
  }
  return value;
}

void FormatThousands(uint64_t value, bool zeroAsEmpty, char* out, size_t size) {
  if (value == 0 && zeroAsEmpty) {
    CopyText(out, size, "");
    return;
  }
  char digits[24];
  int n = snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  char grouped[32];
  int g = 0;
  for (int i = 0; i < n; i++) {
    if (i > 0 && (n - i) % 3 == 0) grouped[g++] = ',';
    grouped[g++] = digits[i];
  }
  grouped[g] = 0;
  CopyText(out, size, grouped);
}

void FormatImageSize(uint64_t value, char* out, size_t size) {
  if (value == 0) {
    CopyText(out, size, "N/A");
  } else {
    FormatThousands(value, false, out, size);
  }
}

int BlockSizeIndex(uint32_t sectorBytes) {
  for (int k = 0; k < BLOCK_SIZE_COUNT; k++) {
    if (BlockSizeOf(k) == sectorBytes) return k;
  }
  return 3;
}

BytesForm NewBytesForm() {
  BytesForm form{};
  form.unit = UNIT_MB1048576;
  form.sectorBytes = 512;
  form.badOption = BAD_NONE;
  return form;
}

uint64_t BytesFormMultiplier(const BytesForm& form) {
  return form.unit == UNIT_BLOCKS ? form.sectorBytes : UNIT_MULTIPLIER[form.unit < SIZE_UNIT_COUNT ? form.unit : 0];
}

FormTotal BytesFormTotal(const BytesForm& form) {
  uint64_t bytes = 0;
  // 2^64 and above do not fit: shown as no total at all.
  if (CountTimes(form.count, BytesFormMultiplier(form), &bytes) != COUNT_BYTES) return NoTotal();
  return MakeTotal(bytes, true);
}

void BytesFormChooseUnit(BytesForm* form, uint32_t unit) {
  uint64_t total = BytesFormTotal(*form).bytes;
  form->unit = unit < SIZE_UNIT_COUNT ? unit : UNIT_BYTES;
  SetCountForTotal(form, total);
}

void BytesFormChooseBlockSize(BytesForm* form, int index) {
  uint64_t total = BytesFormTotal(*form).bytes;
  form->sectorBytes = BlockSizeOf(index);
  SetCountForTotal(form, total);
}

void BytesFormActivate(BytesForm* form, const SharedSizes& shared) {
  uint64_t total = BytesFormTotal(*form).bytes;
  form->sectorBytes = BlockSizeOf(BlockSizeIndex(shared.sectorBytes));
  SetCountForTotal(form, total);
  if (shared.badSectorType <= BAD_RK07) form->badOption = shared.badSectorType;
}

void BytesFormAccept(const BytesForm& form, SharedSizes* shared) {
  shared->sectorBytes = form.sectorBytes;
  shared->imageSize = BytesFormTotal(form).bytes;
  shared->badSectorType = form.badOption;
}

GeometryForm NewGeometryForm() {
  GeometryForm form{};
  form.sectorBytes = 512;
  for (char* field : form.fields) CopyText(field, FIELD_TEXT_SIZE, "0");
  return form;
}

namespace {

// A geometry field: a whole decimal number with blanks around it, or not;
// a number past 64 bits is one, too large.
enum FieldReading { FIELD_NOT_A_NUMBER, FIELD_NUMBER, FIELD_TOO_LARGE };

FieldReading ReadGeometryField(const char* text, uint64_t* value) {
  const char* p = text;
  while (*p == ' ') p++;
  if (*p < '0' || *p > '9') return FIELD_NOT_A_NUMBER;
  uint64_t v = 0;
  bool fits = true;
  for (; *p >= '0' && *p <= '9'; p++) {
    fits = fits && MultiplyFits(v, 10, &v) && !__builtin_add_overflow(v, static_cast<uint64_t>(*p - '0'), &v);
  }
  while (*p == ' ') p++;
  if (*p) return FIELD_NOT_A_NUMBER;
  *value = v;
  return fits ? FIELD_NUMBER : FIELD_TOO_LARGE;
}

}  // namespace

bool GeometryFieldValue(const char* text, uint64_t* value) {
  return ReadGeometryField(text, value) == FIELD_NUMBER;
}

GeometryTotal GeometryFormTotal(const GeometryForm& form) {
  GeometryTotal result{};
  uint64_t total = form.sectorBytes;
  bool zero = false, tooLarge = false;
  for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) {
    uint64_t value = 0;
    FieldReading reading = ReadGeometryField(form.fields[i], &value);
    if (reading == FIELD_NOT_A_NUMBER || (reading == FIELD_NUMBER && value == 0)) {
      zero = true;
      continue;
    }
    tooLarge = tooLarge || reading == FIELD_TOO_LARGE || !MultiplyFits(total, value, &total);
    result.scrollSet[i] = true;
    result.scrollEnabled[i] = reading == FIELD_NUMBER && value <= GEOMETRY_SCROLL_MAX[i];
    if (result.scrollEnabled[i]) result.scrollValue[i] = static_cast<uint32_t>(value);
  }
  // A field that is no number above 0 makes the total 0; a product past
  // 64 bits is no total at all.
  if (zero) {
    result.total = MakeTotal(0, false);
  } else if (tooLarge) {
    result.total = NoTotal();
  } else {
    result.total = MakeTotal(total, false);
  }
  return result;
}

void GeometryFormActivate(GeometryForm* form, const SharedSizes& shared) {
  form->sectorBytes = BlockSizeOf(BlockSizeIndex(shared.sectorBytes));
  form->badOption = shared.badSectorType <= BAD_RM80 ? shared.badSectorType : BAD_NONE;
}

void GeometryFormAccept(const GeometryForm& form, SharedSizes* shared, BytesForm* bytes) {
  shared->sectorBytes = form.sectorBytes;
  shared->imageSize = GeometryFormTotal(form).total.bytes;
  uint64_t sectors = 0;
  shared->trackSectors = GeometryFieldValue(form.fields[FIELD_SECTORS], &sectors) && sectors <= UINT32_MAX
                             ? static_cast<uint32_t>(sectors)
                             : 0;
  shared->badSectorType = form.badOption;
  // The same size in blocks of the same size on the other form.
  bytes->unit = UNIT_BLOCKS;
  bytes->sectorBytes = form.sectorBytes;
  uint64_t blocks = form.sectorBytes ? shared->imageSize / form.sectorBytes : 0;
  snprintf(bytes->count, sizeof bytes->count, "%llu", static_cast<unsigned long long>(blocks));
}
