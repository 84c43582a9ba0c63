#include "stroke_codes.h"

namespace {

// A stroke counts as a dot when both its extents are below this, or when it reduces to a point.
constexpr INT32 DOT_EXTENT = 40;

enum CoderKind { SECTORS_OF_DIRECTIONS, SECTORS_OF_TURNS, GRID3, QUADRANTS, COLUMNS, ROWS, CENTROID };

struct Coder {
  CoderKind kind;
  INT32 offset;  // sector coders: degrees added before dividing
  INT32 width;   // sector width in degrees
  INT32 count;   // number of sectors
};

const Coder CODERS[MAX_CODERS] = {
    {SECTORS_OF_DIRECTIONS, 235, 90, 4},
    {SECTORS_OF_DIRECTIONS, 190, 90, 4},
    {SECTORS_OF_DIRECTIONS, 212, 90, 4},
    {SECTORS_OF_DIRECTIONS, 168, 90, 4},
    {SECTORS_OF_DIRECTIONS, 240, 120, 3},
    {SECTORS_OF_DIRECTIONS, 210, 120, 3},
    {SECTORS_OF_DIRECTIONS, 150, 120, 3},
    {SECTORS_OF_DIRECTIONS, 212, 45, 8},
    {GRID3, 0, 0, 0},
    {QUADRANTS, 0, 0, 0},
    {COLUMNS, 0, 0, 0},
    {ROWS, 0, 0, 0},
    {SECTORS_OF_TURNS, 225, 90, 4},
    {CENTROID, 0, 0, 0},
};

// Packing reads at most 32 / 2 + 1 symbols, so only that many are kept; the count goes on.
constexpr int KEPT_SYMBOLS = 17;

struct Symbols {
  char text[KEPT_SYMBOLS];
  INT32 length = 0;
  char last = 0;

  // Collapses runs: a symbol equal to the last one written is not written again.
  void add(INT32 value) {
    const char s = static_cast<char>('0' + value);
    if (length > 0 && s == last) return;
    if (length < KEPT_SYMBOLS) text[length] = s;
    ++length;
    last = s;
  }
};

void code_sectors(Symbols& out, const INT16* values, INT32 count, const Coder& c) {
  // Values lie in -180..180, so the sum never falls below -30 and truncates to sector 0 there.
  for (INT32 i = 0; i < count; ++i) out.add(((values[i] + c.offset) / c.width) % c.count);
}

void code_grid(Symbols& out, const StrokeAnalysis& rec, const Coder& c) {
  INT32 n = rec.num_reduced;
  if (EDITION.grid_skips_last && (c.kind == GRID3 || c.kind == QUADRANTS)) --n;
  for (INT32 i = 0; i < n; ++i) {
    const INT32 dh = rec.reduced[i].h - rec.box_min_h;
    const INT32 dv = rec.reduced[i].v - rec.box_min_v;
    switch (c.kind) {
      case GRID3:
      case QUADRANTS: {
        const INT32 cell = 3 * (dv * 3 / rec.box_height) + dh * 3 / rec.box_width;
        if (cell == 4) break;  // the centre cell is never coded
        if (c.kind == GRID3) {
          out.add(cell > 4 ? cell - 1 : cell);
        } else {
          out.add(dh * 2 / rec.box_width + 2 * (dv * 2 / rec.box_height));
        }
        break;
      }
      case COLUMNS:
        out.add(dh * 4 / rec.box_width);
        break;
      default:
        out.add(dv * 4 / rec.box_height);
        break;
    }
  }
}

void code_centroid(Symbols& out, const StrokeAnalysis& rec) {
  INT32 sum_h = 0;
  INT32 sum_v = 0;
  for (INT32 i = 0; i < rec.num_reduced; ++i) {
    sum_h += rec.reduced[i].h;
    sum_v += rec.reduced[i].v;
  }
  const INT32 col4 = (sum_h / rec.num_reduced - rec.box_min_h) * 4 / rec.box_width;
  const INT32 row4 = (sum_v / rec.num_reduced - rec.box_min_v) * 4 / rec.box_height;
  out.add(col4 + 4 * row4);
}

}  // namespace

UINT32 pack_symbols(const char* s, INT32 length, int bits) {
  if (length <= 0) return EMPTY_CODE;
  const INT32 k = length < 32 / bits ? length : 32 / bits;
  UINT32 value = 0;
  for (INT32 i = k; i >= 0; --i) {
    const char symbol = i < length ? s[i] : s[length - 1];
    value = (value << bits) + static_cast<UINT32>(symbol - '0');
  }
  return value;
}

void code_stroke(StrokeAnalysis& rec) {
  stroke_angles(rec);
  const INT32 n = rec.num_reduced;
  // One direction per segment and one turn per pair of segments, but at least one value each.
  const INT32 num_dirs = n > 1 ? n - 1 : 1;
  const INT32 num_turns = n > 2 ? n - 2 : 1;
  for (int c = 0; c < EDITION.num_coders; ++c) {
    Symbols symbols;
    const Coder& coder = CODERS[c];
    switch (coder.kind) {
      case SECTORS_OF_DIRECTIONS:
        code_sectors(symbols, rec.dir, num_dirs, coder);
        break;
      case SECTORS_OF_TURNS:
        code_sectors(symbols, rec.turn, num_turns, coder);
        break;
      case CENTROID:
        code_centroid(symbols, rec);
        break;
      default:
        code_grid(symbols, rec, coder);
        break;
    }
    rec.code[c] = pack_symbols(symbols.text, symbols.length, CODER_BITS[c]);
  }
  rec.is_dot = ((rec.height < DOT_EXTENT && rec.width < DOT_EXTENT) || n == 1) ? 1 : 0;
}
