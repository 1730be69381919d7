#include "jet/format/cell.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <type_traits>

#include "jet/format/codec.h"

namespace jet {
namespace {

// Blocks grow from small (a result of a few rows stays small) to large (a
// listing of 100,000 notes takes a few dozen of them); a value larger than
// the next block gets a block of its own size.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kLargestBlock = 8 * 1024 * 1024;

std::size_t AlignUp(std::size_t n, std::size_t align) { return (n + align - 1) & ~(align - 1); }

}  // namespace

void* CellArena::Allocate(std::size_t size, std::size_t align) {
  if (!blocks_.empty()) {
    const std::size_t start = AlignUp(used_, align);
    if (start <= blocks_[current_].size && size <= blocks_[current_].size - start) {
      used_ = start + size;
      return blocks_[current_].data.get() + start;
    }
  }
  NextBlock(size);
  used_ = size;
  return blocks_[current_].data.get();
}

// Moves to the block after the current one, reusing it when it is large
// enough; a block's start is aligned for every cell part.
void CellArena::NextBlock(std::size_t at_least) {
  const std::size_t next = blocks_.empty() ? 0 : current_ + 1;
  if (next < blocks_.size() && blocks_[next].size >= at_least) {
    current_ = next;
    return;
  }
  std::size_t size = blocks_.empty() ? kFirstBlock : std::min(kLargestBlock, blocks_[current_].size * 2);
  size = std::max(size, at_least);
  // operator new aligns for every cell part.
  Block block{std::make_unique_for_overwrite<std::uint8_t[]>(size), size};
  if (next < blocks_.size()) {
    blocks_[next] = std::move(block);  // a free block too small for this value
  } else {
    blocks_.push_back(std::move(block));
  }
  current_ = next;
}

void CellArena::ShrinkLast(const void* p, std::size_t size) {
  used_ = std::size_t(static_cast<const std::uint8_t*>(p) - blocks_[current_].data.get()) + size;
}

std::uint8_t* CellArena::CopyBytes(const void* data, std::size_t n) {
  auto* copy = static_cast<std::uint8_t*>(Allocate(n, 1));
  if (n != 0) std::memcpy(copy, data, n);
  return copy;
}

const Decimal* CellArena::CopyDecimal(const Decimal& d) {
  return new (Allocate(sizeof(Decimal), alignof(Decimal))) Decimal(d);
}

std::size_t CellArena::capacity() const {
  std::size_t total = 0;
  for (const Block& b : blocks_) total += b.size;
  return total;
}

Cell CellOf(const Value& value, CellArena* arena) {
  return std::visit(
      [arena](const auto& v) -> Cell {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return Cell();
        } else if constexpr (std::is_same_v<T, bool>) {
          return Cell::Boolean(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return Cell::Integer(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return Cell::Double(v);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return Cell::CurrencyOf(v.scaled);
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return Cell::DateTimeOf(v.days);
        } else if constexpr (std::is_same_v<T, std::string>) {
          const std::u16string units = Utf16FromUtf8(v);
          char16_t* copy = arena->AllocateUnits(units.size());
          std::copy(units.begin(), units.end(), copy);
          return Cell::TextOf(copy, units.size());
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return Cell::BytesOf(arena->CopyBytes(v.data(), v.size()), v.size());
        } else if constexpr (std::is_same_v<T, Guid>) {
          return Cell::GuidOf(arena->CopyBytes(v.bytes.data(), 16));
        } else {
          static_assert(std::is_same_v<T, Decimal>);
          return Cell::DecimalOf(arena->CopyDecimal(v));
        }
      },
      value);
}

Cell EncodeText(TextEncoder encoder, const unsigned char* utf16le, std::size_t units, CellArena* arena) {
  char* out = static_cast<char*>(arena->Allocate(units * 4, 1));
  const std::size_t written = encoder(utf16le, units, out);
  arena->ShrinkLast(out, written);
  return Cell::EncodedTextOf(out, written);
}

Cell CopyCell(const Cell& cell, TextEncoder encoder, CellArena* arena) {
  // A kText cell's units are in the host's order, handed to the encoder as
  // they lie in memory.
  static_assert(std::endian::native == std::endian::little, "the encoder reads UTF-16LE");
  Cell copy = cell;
  switch (cell.kind) {
    case Cell::Kind::kText:
      if (encoder) {
        return EncodeText(encoder, reinterpret_cast<const unsigned char*>(cell.text), cell.size, arena);
      } else {
        char16_t* units = arena->AllocateUnits(cell.size);
        std::copy(cell.text, cell.text + cell.size, units);
        copy.text = units;
      }
      break;
    case Cell::Kind::kBytes: case Cell::Kind::kGuid:
      copy.bytes = arena->CopyBytes(cell.bytes, cell.size);
      break;
    case Cell::Kind::kEncodedText:
      copy.encoded = reinterpret_cast<const char*>(arena->CopyBytes(cell.encoded, cell.size));
      break;
    case Cell::Kind::kDecimal:
      copy.decimal = arena->CopyDecimal(*cell.decimal);
      break;
    default: break;
  }
  return copy;
}

Value ToValue(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kNull: return std::monostate{};
    case Cell::Kind::kBoolean: return cell.boolean;
    case Cell::Kind::kInteger: return cell.integer;
    case Cell::Kind::kDouble: return cell.number;
    case Cell::Kind::kCurrency: return Currency{cell.integer};
    case Cell::Kind::kDateTime: return DateTime{cell.number};
    case Cell::Kind::kText: return Utf8FromUtf16(cell.text_view());
    case Cell::Kind::kBytes: return Bytes(cell.bytes, cell.bytes + cell.size);
    case Cell::Kind::kGuid: {
      Guid g;
      std::memcpy(g.bytes.data(), cell.bytes, 16);
      return g;
    }
    case Cell::Kind::kDecimal: return *cell.decimal;
    case Cell::Kind::kEncodedText: return std::string(cell.encoded_view());
    case Cell::Kind::kLongValue: break;  // not read: no value to give
  }
  assert(cell.kind != Cell::Kind::kLongValue);
  return std::monostate{};
}

}  // namespace jet
