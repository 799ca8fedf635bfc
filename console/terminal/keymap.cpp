/*
 * Keeps growable arrays of rows sorted by key, one kind mapping keys to byte strings and the other
 * mapping characters to replacements. The setters find a row's place by binary search and shift
 * the later rows up, so lookups can use binary search too. Appending skips that work and leaves
 * the order to a later sort, which must come before the next lookup or set. Key rows hold short
 * output inline and own a heap copy of longer output.
 */
#include "console/terminal/keymap.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/util/memory.h"

namespace {

int32_t RowKey(const KeyRow& row) { return row.key; }
int32_t RowKey(const CharRow& row) { return row.character; }

// Room for one more row: the room doubles, so that filling a map row by row
// copies each row only a few times.
template <typename Map>
void MakeRoom(Map* map) {
  using Row = std::remove_pointer_t<decltype(map->rows)>;
  if (map->count < map->capacity) return;
  int32_t capacity = map->capacity ? 2 * map->capacity : MAP_GROWTH;
  Row* rows = static_cast<Row*>(Allocate(sizeof(Row) * static_cast<size_t>(capacity)));
  if (map->count) memcpy(rows, map->rows, sizeof(Row) * static_cast<size_t>(map->count));
  FreeMemory(map->rows);
  map->rows = rows;
  map->capacity = capacity;
}

// The place of the first row whose key is not below key.
template <typename Map>
int32_t LowerBound(const Map* map, int32_t key) {
  // Rows below low have smaller keys and rows from high on do not, so the loop ends at the
  // insertion place, which is count when every key is smaller.
  int32_t low = 0, high = map->count;
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (RowKey(map->rows[middle]) < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Makes room for a row with this key and returns its place; *exists tells
// whether a row with the key was already there.
template <typename Map>
auto* OpenRow(Map* map, int32_t key, bool* exists) {
  using Row = std::remove_pointer_t<decltype(map->rows)>;
  // Room comes first because growing moves the rows, and the shift below writes one row past the
  // current count.
  MakeRoom(map);
  int32_t place = LowerBound(map, key);
  *exists = place < map->count && RowKey(map->rows[place]) == key;
  if (!*exists) {
    // The opened slot still holds the old bytes of the row that moved up, so the caller must
    // overwrite it whole.
    memmove(&map->rows[place + 1], &map->rows[place], sizeof(Row) * static_cast<size_t>(map->count - place));
    map->count++;
  }
  return &map->rows[place];
}

template <typename Map>
auto* Search(const Map* map, int32_t key) {
  using Row = std::remove_pointer_t<decltype(map->rows)>;
  int32_t low = 0, high = map->count - 1;
  while (low <= high) {
    int32_t middle = low + (high - low) / 2;
    const Row* row = &map->rows[middle];
    int32_t rowKey = RowKey(*row);
    if (rowKey == key) return row;
    if (rowKey < key) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return static_cast<const Row*>(nullptr);
}

// A row of its own: output beyond the inline bytes is copied to the heap.
KeyRow MakeKeyRow(int32_t key, const uint8_t* bytes, uint32_t length) {
  // The length alone later tells which member of output is in use, so it must agree with the
  // choice made here.
  KeyRow row{};
  row.key = key;
  row.length = length;
  if (length > KEY_INLINE_OUTPUT) {
    row.output.heapBytes = static_cast<uint8_t*>(Allocate(length));
    memcpy(row.output.heapBytes, bytes, length);
  } else if (length) {
    memcpy(row.output.inlineBytes, bytes, length);
  }
  return row;
}

}  // namespace

void KeyMapInit(KeyMap* map) { *map = KeyMap{}; }
void CharMapInit(CharMap* map) { *map = CharMap{}; }

// Heap outputs go before the array that holds their pointers; the map is left empty and can be
// filled again.
void KeyMapFree(KeyMap* map) {
  for (int32_t i = 0; i < map->count; i++) {
    if (map->rows[i].length > KEY_INLINE_OUTPUT) FreeMemory(map->rows[i].output.heapBytes);
  }
  FreeMemory(map->rows);
  KeyMapInit(map);
}

void CharMapFree(CharMap* map) {
  FreeMemory(map->rows);
  CharMapInit(map);
}

void KeyMapSet(KeyMap* map, int32_t key, const uint8_t* bytes, uint32_t length) {
  // Copying before the map is touched keeps bytes valid even if they belong to the row being
  // replaced.
  KeyRow copy = MakeKeyRow(key, bytes, length);
  bool exists;
  KeyRow* row = OpenRow(map, key, &exists);
  // Only a replaced row's output is freed. In a newly opened slot the pointer is a leftover that
  // now belongs to the row above.
  if (exists && row->length > KEY_INLINE_OUTPUT) FreeMemory(row->output.heapBytes);
  *row = copy;
}

const KeyRow* KeyMapFind(const KeyMap* map, int32_t key) { return Search(map, key); }

// Does not look for an equal key, so duplicates stay as separate rows, and a search may then
// return either one.
void KeyMapAppend(KeyMap* map, int32_t key, const uint8_t* bytes, uint32_t length) {
  MakeRoom(map);
  map->rows[map->count++] = MakeKeyRow(key, bytes, length);
}

void KeyMapSort(KeyMap* map) {
  std::sort(map->rows, map->rows + map->count,
            [](const KeyRow& a, const KeyRow& b) { return a.key < b.key; });
}

// Inline output lies within the row itself, so the pointer is good only until the map is changed
// or freed.
const uint8_t* KeyRowBytes(const KeyRow* row) {
  return row->length > KEY_INLINE_OUTPUT ? row->output.heapBytes : row->output.inlineBytes;
}

void CharMapSet(CharMap* map, int32_t character, uint32_t replacement) {
  bool exists;
  CharRow* row = OpenRow(map, character, &exists);
  *row = CharRow{character, replacement};
}

const CharRow* CharMapFind(const CharMap* map, int32_t character) { return Search(map, character); }

// A code with its top bit set becomes a negative key, and its result is the first two output
// bytes, low byte first: 0x41 0x01 gives 0x0141. Other codes that are found return themselves; a
// missing row or a shorter output gives -1.
int32_t MapKeyDownCode(const KeyMap* keys, uint32_t code) {
  const KeyRow* row = KeyMapFind(keys, static_cast<int32_t>(code));
  if (!row) return -1;
  if (row->key >= 0) return row->key;
  const uint8_t* bytes = KeyRowBytes(row);
  return row->length >= 2 ? bytes[0] | bytes[1] << 8 : -1;
}
