/*
 * Packs what cells show into looks and works on two planes of them. WantedLooks fills one from the
 * screen, FindRowShift pairs its rows with the drawn plane's by hash, ShiftRows moves the drawn
 * rows accordingly, and ChangedSpan finds the columns still differing in a row. Nothing here
 * draws: the caller moves the pixels by the same k it gives ShiftRows and records the looks it
 * paints, or the drawn plane stops matching the window. Both planes must have equal dimensions.
 */
#include "console/gui/consolelooks.h"

#include <cstring>
#include <vector>

#include "console/terminal/screen.h"
#include "core/util/memory.h"

namespace {

constexpr uint16_t BLANK = 0x20;

bool SameRow(const LookPlane& a, uint32_t rowA, const LookPlane& b, uint32_t rowB) {
  return a.lines[rowA] == b.lines[rowB] &&
         memcmp(a.Row(rowA), b.Row(rowB), static_cast<size_t>(a.columns) * sizeof(CellLook)) == 0;
}

// A row's looks and line attribute hashed, to pair rows cheaply.
uint64_t RowHash(const LookPlane& plane, uint32_t row) {
  // FNV-1a's 64-bit constants, applied to a whole look per step instead of a byte. Seeding with
  // the line attribute keeps rows with equal cells but different attributes apart.
  uint64_t hash = 0xCBF29CE484222325u ^ plane.lines[row];
  const CellLook* cells = plane.Row(row);
  for (uint32_t c = 0; c < plane.columns; c++) hash = (hash ^ cells[c]) * 0x100000001B3u;
  return hash;
}

}  // namespace

LookPlane MakeLookPlane(uint32_t rows, uint32_t columns) {
  LookPlane plane;
  plane.rows = rows;
  plane.columns = columns;
  // The extra byte keeps the request above zero for an empty plane.
  plane.cells = static_cast<CellLook*>(Allocate(static_cast<size_t>(rows) * columns * sizeof(CellLook) + 1));
  plane.lines = static_cast<uint8_t*>(Allocate(rows + 1));
  if (rows) ForgetLooks(&plane, 0, rows - 1);
  return plane;
}

// Zeroing the plane leaves no stale pointers, and its null cells make Drawable refuse to paint.
void FreeLookPlane(LookPlane* plane) {
  FreeMemory(plane->cells);
  FreeMemory(plane->lines);
  *plane = {};
}

void ForgetLooks(LookPlane* plane, uint32_t firstRow, uint32_t lastRow) {
  if (firstRow > lastRow || lastRow >= plane->rows) return;
  // Bytes of 0xFF make each look LOOK_UNKNOWN. MakeCellLook sets no bit above 22, so a forgotten
  // cell differs from whatever is wanted and gets redrawn.
  memset(plane->Row(firstRow), 0xFF, static_cast<size_t>(lastRow - firstRow + 1) * plane->columns * sizeof(CellLook));
  memset(plane->lines + firstRow, LINE_UNKNOWN, lastRow - firstRow + 1);
}

void WantedLooks(const TerminalScreen* screen, const ConsoleSelection* selection, bool reverseVideo,
                 const CursorLook& cursor, uint32_t firstRow, uint32_t lastRow, LookPlane* wanted) {
  uint8_t blankColour = ConsoleColourIndex(0, false, reverseVideo);
  for (uint32_t row = firstRow; row <= lastRow && row < wanted->rows; row++) {
    CellLook* looks = wanted->Row(row);
    bool onScreen = row < screen->rows;
    uint8_t lineAttribute = onScreen ? screen->lineAttrs[row] & 3 : int{LINE_SINGLE};
    wanted->lines[row] = lineAttribute;
    uint32_t step = lineAttribute == LINE_SINGLE ? 1 : 2;
    const uint16_t* chars = screen->chars + static_cast<size_t>(row) * screen->columns;
    const uint8_t* attrs = screen->attrs + static_cast<size_t>(row) * screen->columns;
    for (uint32_t column = 0; column < wanted->columns; column += step) {
      CellLook look;
      if (onScreen && column < screen->columns) {
        bool selected = selection && CellSelected(*selection, lineAttribute, column, row);
        look = MakeCellLook(chars[column], ConsoleColourIndex(attrs[column], selected, reverseVideo), 0);
      } else {
        look = MakeCellLook(BLANK, blankColour, 0);
      }
      looks[column] = look;
      // With an odd number of columns the last pair is cut short, hence the bound.
      if (step == 2 && column + 1 < wanted->columns) looks[column + 1] = look;
    }
  }
  // The cursor goes in last, because the loop above writes every look with no pen.
  if (!cursor.shown || cursor.row < firstRow || cursor.row > lastRow || cursor.row >= wanted->rows) return;
  // A wide cursor at column 7 covers cells 6 and 7.
  uint32_t first = cursor.wide ? cursor.column & ~1u : cursor.column;
  uint32_t last = cursor.wide ? first + 1 : first;
  CellLook* looks = wanted->Row(cursor.row);
  for (uint32_t column = first; column <= last && column < wanted->columns; column++) {
    // Replaces only the two pen bits; pen 1 is stored as 2, since 0 means no cursor.
    looks[column] = (looks[column] & ~MakeCellLook(0, 0, 3)) | MakeCellLook(0, 0, cursor.pen + 1);
  }
}

bool ChangedSpan(const CellLook* drawn, const CellLook* wanted, uint32_t first, uint32_t last, uint32_t* from,
                 uint32_t* to) {
  while (first <= last && drawn[first] == wanted[first]) first++;
  // Past this point column first differs, so the backward scan needs no bound.
  if (first > last) return false;
  while (drawn[last] == wanted[last]) last--;
  *from = first;
  *to = last;
  return true;
}

int32_t FindRowShift(const LookPlane& drawn, const LookPlane& wanted, uint32_t firstRow, uint32_t lastRow) {
  if (lastRow <= firstRow || lastRow >= wanted.rows) return 0;
  uint32_t count = lastRow - firstRow + 1;
  std::vector<uint64_t> was(count), now(count);
  for (uint32_t i = 0; i < count; i++) {
    was[i] = RowHash(drawn, firstRow + i);
    now[i] = RowHash(wanted, firstRow + i);
  }
  // The rows a shift would spare: wanted where drawn k rows off, and not
  // already where they are wanted.
  int32_t best = 0;
  // Starting at 1 demands two spared rows; on a tie the lowest k wins.
  uint32_t bestSpared = 1;
  for (int32_t k = 1 - static_cast<int32_t>(count); k < static_cast<int32_t>(count); k++) {
    if (k == 0) continue;
    uint32_t spared = 0;
    // With count 5, k = 2 compares wanted rows 0-2 with drawn rows 2-4; k = -2 starts at i = 2, so
    // i + k stays at or above 0.
    for (uint32_t i = k > 0 ? 0 : -k; i < count && i + k < count; i++) {
      spared += now[i] == was[i + k] && now[i] != was[i];
    }
    if (spared > bestSpared) {
      best = k;
      bestSpared = spared;
    }
  }
  // Hashes may meet by chance: the shift must hold for the rows it spares.
  if (best != 0) {
    uint32_t i = best > 0 ? 0 : -best;
    for (; i < count && i + best < count; i++) {
      // One false match drops the whole shift, and the rows are then drawn by comparison.
      if (now[i] == was[i + best] && now[i] != was[i] && !SameRow(wanted, firstRow + i, drawn, firstRow + i + best)) {
        return 0;
      }
    }
  }
  return best;
}

void ShiftRows(LookPlane* drawn, uint32_t firstRow, uint32_t lastRow, int32_t k) {
  if (k == 0 || lastRow <= firstRow || lastRow >= drawn->rows) return;
  uint32_t count = lastRow - firstRow + 1;
  uint32_t distance = static_cast<uint32_t>(k > 0 ? k : -k);
  if (distance >= count) {
    ForgetLooks(drawn, firstRow, lastRow);
    return;
  }
  // For 10 rows and k = 3, 7 rows are kept and the last 3 forgotten.
  uint32_t kept = count - distance;
  size_t rowBytes = static_cast<size_t>(drawn->columns) * sizeof(CellLook);
  if (k > 0) {
    // Source and destination may overlap, hence memmove.
    memmove(drawn->Row(firstRow), drawn->Row(firstRow + distance), kept * rowBytes);
    memmove(drawn->lines + firstRow, drawn->lines + firstRow + distance, kept);
    ForgetLooks(drawn, lastRow - distance + 1, lastRow);
  } else {
    memmove(drawn->Row(firstRow + distance), drawn->Row(firstRow), kept * rowBytes);
    memmove(drawn->lines + firstRow + distance, drawn->lines + firstRow, kept);
    ForgetLooks(drawn, firstRow, firstRow + distance - 1);
  }
}
