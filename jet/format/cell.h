// Decoded column values that do not own their bytes: what a scan hands its
// visitor and what a query's result keeps, row after row, without an
// allocation per value.
//
// A Cell is a small tagged value.  NULL, Yes/No, numbers and dates live in
// the cell itself; texts (UTF-16, as Jet 4 stores them), binary values,
// Replication IDs and Decimals live in a CellArena and the cell points into
// it.  Invariant: a cell is valid while the arena memory it points into is
// kept: until the arena is rewound to a mark taken before the cell was made,
// or destroyed.  Moving an arena keeps its memory where it is.
//
// Texts in a cell are UTF-16 code units as stored; an unpaired surrogate
// stays as it is and becomes U+FFFD only when converted (ToValue).  A query
// run with a TextEncoder holds its texts in the caller's own encoding
// instead (kEncodedText), converted once as each row was read.
//
// A kLongValue cell stands for a memo or OLE value a scan was asked to leave
// in the file: it holds where the value lives, not the value (see
// Result::Fetch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/base/status.h"
#include "jet/base/value.h"

namespace jet {

struct Cell {
  enum class Kind : std::uint8_t {
    kNull, kBoolean, kInteger, kDouble, kCurrency, kDateTime, kText, kBytes, kGuid, kDecimal,
    kEncodedText, kLongValue,
  };

  Kind kind = Kind::kNull;
  std::uint32_t size = 0;  // kText: UTF-16 units; kBytes, kEncodedText, kLongValue: bytes
  union {
    bool boolean;
    std::int64_t integer;        // kInteger; kCurrency: the value * 10,000
    double number;               // kDouble; kDateTime: days since 1899-12-30
    const char16_t* text;        // kText
    const std::uint8_t* bytes;   // kBytes; kGuid: its 16 bytes as stored
    const char* encoded;         // kEncodedText
    const Decimal* decimal;      // kDecimal
    std::uint64_t place;         // kLongValue: the field's kind byte << 32 | its row pointer
  };

  Cell() : integer(0) {}
  static Cell Boolean(bool b) { Cell c; c.kind = Kind::kBoolean; c.boolean = b; return c; }
  static Cell Integer(std::int64_t i) { Cell c; c.kind = Kind::kInteger; c.integer = i; return c; }
  static Cell Double(double d) { Cell c; c.kind = Kind::kDouble; c.number = d; return c; }
  static Cell CurrencyOf(std::int64_t scaled) { Cell c; c.kind = Kind::kCurrency; c.integer = scaled; return c; }
  static Cell DateTimeOf(double days) { Cell c; c.kind = Kind::kDateTime; c.number = days; return c; }
  static Cell TextOf(const char16_t* units, std::size_t count) {
    Cell c = Sized(Kind::kText, count);
    c.text = units;
    return c;
  }
  static Cell BytesOf(const std::uint8_t* data, std::size_t count) {
    Cell c = Sized(Kind::kBytes, count);
    c.bytes = data;
    return c;
  }
  static Cell GuidOf(const std::uint8_t* sixteen_bytes) {
    Cell c = Sized(Kind::kGuid, 16);
    c.bytes = sixteen_bytes;
    return c;
  }
  static Cell EncodedTextOf(const char* data, std::size_t count) {
    Cell c = Sized(Kind::kEncodedText, count);
    c.encoded = data;
    return c;
  }
  static Cell LongValueAt(std::uint8_t kind, std::uint32_t row_pointer, std::size_t length) {
    Cell c = Sized(Kind::kLongValue, length);
    c.place = std::uint64_t{kind} << 32 | row_pointer;
    return c;
  }
  static Cell DecimalOf(const Decimal* d) {
    Cell c = Sized(Kind::kDecimal, 0);
    c.decimal = d;
    return c;
  }

  bool is_null() const { return kind == Kind::kNull; }
  // REQUIRES: kind == kText.
  std::u16string_view text_view() const { return {text, size}; }
  // REQUIRES: kind == kEncodedText.
  std::string_view encoded_view() const { return {encoded, size}; }
  // REQUIRES: kind == kLongValue.  The parts LongValueAt was given; the
  // value's first page is the row pointer's upper 24 bits.
  std::uint8_t long_value_kind() const { return static_cast<std::uint8_t>(place >> 32); }
  std::uint32_t long_value_row() const { return static_cast<std::uint32_t>(place); }
  std::uint32_t long_value_page() const { return long_value_row() >> 8; }

 private:
  static Cell Sized(Kind kind, std::size_t size) {
    Cell c;
    c.kind = kind;
    c.size = static_cast<std::uint32_t>(size);
    return c;
  }
};

// Cells row after row, as a query keeps them: a listing's take megabytes.
using CellRows = std::vector<Cell>;

// Converts a text into the caller's encoding: reads `units` UTF-16 units
// stored little-endian at `utf16le` (the file's order, so a value can be
// converted where it lies), writes at most 4 bytes per unit at `out` and
// returns how many it wrote.
using TextEncoder = std::size_t (*)(const unsigned char* utf16le, std::size_t units, char* out);

// A text as UTF-16LE units where they lie: in a page or in an arena.
struct Utf16Text {
  const unsigned char* units = nullptr;
  std::size_t count = 0;
};

// Memory for the variable parts of cells, handed out from large blocks and
// given back only in whole by Rewind: a scan takes a mark before each row
// and rewinds when the row is not kept, so the next row reuses the space.
class CellArena {
 public:
  struct Mark {
    std::size_t block = 0;
    std::size_t used = 0;
  };

  CellArena() = default;
  CellArena(CellArena&&) = default;
  CellArena& operator=(CellArena&&) = default;
  CellArena(const CellArena&) = delete;
  CellArena& operator=(const CellArena&) = delete;

  // `size` bytes aligned to `align` (a power of two up to 8); never moves.
  void* Allocate(std::size_t size, std::size_t align = 8);
  char16_t* AllocateUnits(std::size_t units) {
    return static_cast<char16_t*>(Allocate(units * sizeof(char16_t), alignof(char16_t)));
  }
  // A copy of `n` bytes at `data` (which may be null when n is 0).
  std::uint8_t* CopyBytes(const void* data, std::size_t n);
  // A copy of `d`.
  const Decimal* CopyDecimal(const Decimal& d);
  // REQUIRES: `p` is the last allocation and `size` at most what it asked for.
  // The rest of it is handed out again.
  void ShrinkLast(const void* p, std::size_t size);

  Mark mark() const { return Mark{current_, used_}; }
  // REQUIRES: `m` was taken from this arena and not rewound past since.
  void Rewind(Mark m) {
    current_ = m.block;
    used_ = m.used;
  }
  // Bytes reserved from the system.
  std::size_t capacity() const;

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
  };
  void NextBlock(std::size_t at_least);

  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // the block being filled; blocks after it are free
  std::size_t used_ = 0;     // bytes of blocks_[current_] handed out
};

// The kEncodedText cell of `units` UTF-16LE units at `utf16le`, converted
// by `encoder` into `arena`.
Cell EncodeText(TextEncoder encoder, const unsigned char* utf16le, std::size_t units, CellArena* arena);
// The cell of a value, its variable part copied into `arena` (texts to UTF-16).
Cell CellOf(const Value& value, CellArena* arena);
// The same cell with its variable part copied into `arena`; a text is
// converted by `encoder` when one is given.
Cell CopyCell(const Cell& cell, TextEncoder encoder, CellArena* arena);
// The value of a cell; texts become UTF-8 (an encoded text's bytes come
// back as they are).  REQUIRES: the cell is not a kLongValue (Fetch it).
Value ToValue(const Cell& cell);

}  // namespace jet
