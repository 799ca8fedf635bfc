#include "volmake/sizes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/util/numbers.h"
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

bool MultiplyFits(uint64_t a, uint64_t b, uint64_t* product) { return !__builtin_mul_overflow(a, b, product); }

// The count that keeps the total in the form's unit: whole where it divides,
// else with the fraction that gives the total back when multiplied.
void SetCountForTotal(BytesForm* form, uint64_t total) {
  uint64_t multiplier = BytesFormMultiplier(*form);
  if (total % multiplier == 0) {
    snprintf(form->count, sizeof form->count, "%llu", static_cast<unsigned long long>(total / multiplier));
  } else {
    snprintf(form->count, sizeof form->count, "%.15g", static_cast<double>(total) / static_cast<double>(multiplier));
  }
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
  const char* p = form.count;
  while (*p == ' ') p++;
  double count = 0;
  if (!ScanReal(p, &count) || !(count > 0)) count = 0;
  double bytes = std::round(count * static_cast<double>(BytesFormMultiplier(form)));
  // 2^64 and above do not fit: shown as no total at all.
  if (count == 0 || bytes >= 18446744073709551616.0) {
    FormTotal none = MakeTotal(0, true);
    CopyText(none.text, sizeof none.text, "N/A");
    return none;
  }
  return MakeTotal(static_cast<uint64_t>(bytes), true);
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

bool GeometryFieldValue(const char* text, uint64_t* value) {
  const char* p = text;
  while (*p == ' ') p++;
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (!MultiplyFits(v, 10, &v) || __builtin_add_overflow(v, static_cast<uint64_t>(*p - '0'), &v)) return false;
  }
  while (*p == ' ') p++;
  if (*p) return false;
  *value = v;
  return true;
}

GeometryTotal GeometryFormTotal(const GeometryForm& form) {
  GeometryTotal result{};
  uint64_t total = form.sectorBytes;
  for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) {
    uint64_t value = 0;
    if (GeometryFieldValue(form.fields[i], &value) && value > 0) {
      if (!MultiplyFits(total, value, &total)) total = 0;
      result.scrollSet[i] = true;
      result.scrollEnabled[i] = value <= GEOMETRY_SCROLL_MAX[i];
      if (result.scrollEnabled[i]) result.scrollValue[i] = static_cast<uint32_t>(value);
    } else {
      total = 0;
    }
  }
  result.total = MakeTotal(total, false);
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
