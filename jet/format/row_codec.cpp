#include "jet/format/row_codec.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

#include "jet/format/bytes.h"
#include "jet/format/codec.h"

namespace jet {
namespace {

// Where the parts of a stored row are; every offset checked against the row
// by ParseShape.  The variable slots' offsets are read from the row's offset
// table when asked for: no copy of the table per row.
struct RowShape {
  std::size_t num_cols = 0;
  std::size_t fixed_start = 0;     // first byte of the fixed area
  std::size_t data_end = 0;        // end of the data, start of the trailer
  const std::uint8_t* mask = nullptr;
  const std::uint8_t* row = nullptr;
  bool jet3 = false;
  std::size_t var_count = 0;       // variable slots; entry var_count is the end of the data
  std::size_t table_pos = 0;       // entry k is just before table_pos - entry size * k
  std::array<std::uint8_t, 16> jumps{};  // Jet 3: first slot past each 256 bytes
  std::size_t num_jumps = 0;

  bool Present(std::uint16_t number) const {
    return number < num_cols && (mask[number / 8] >> (number % 8) & 1);
  }
  std::size_t var_slots() const { return var_count; }
  // REQUIRES: k <= var_count.
  std::size_t VarOffset(std::size_t k) const {
    if (!jet3) return Get16(row + table_pos - 2 * (k + 1));
    std::size_t off = row[table_pos - (k + 1)];
    for (std::size_t j = 0; j < num_jumps; ++j) off += jumps[j] <= k ? 256 : 0;
    return off;
  }
};

bool HasVariableColumns(const TableDef& t) {
  if (t.var_column_count > 0) return true;
  return std::any_of(t.columns.begin(), t.columns.end(), [](const Column& c) { return !c.fixed(); });
}

std::size_t FixedSize(const Column& c) {
  switch (c.type) {
    case ColumnType::kBoolean: return 0;
    case ColumnType::kByte: return 1;
    case ColumnType::kInteger: return 2;
    case ColumnType::kLong: return 4;
    case ColumnType::kCurrency: return 8;
    case ColumnType::kSingle: return 4;
    case ColumnType::kDouble: return 8;
    case ColumnType::kDateTime: return 8;
    case ColumnType::kGuid: return 16;
    case ColumnType::kNumeric: return 17;
    default: return c.size;
  }
}

Status ParseShape(const RowContext& ctx, const TableDef& t, const std::uint8_t* d, std::size_t n,
                  const RowName& where, RowShape* s) {
  const bool jet3 = ctx.jet_version == 3;
  auto bad = [&](const std::string& what) { return Status::Corruption(where.str() + ": " + what); };
  const std::size_t count_size = jet3 ? 1 : 2;
  if (n < count_size) return bad("row of " + std::to_string(n) + " bytes");
  s->num_cols = jet3 ? d[0] : Get16(d);
  s->fixed_start = count_size;
  const std::size_t mask_size = (s->num_cols + 7) / 8;
  if (n < count_size + mask_size) return bad("null mask of " + std::to_string(mask_size) + " bytes does not fit a row of " + std::to_string(n));
  s->mask = d + n - mask_size;
  std::size_t trailer = n - mask_size;  // bytes before the null mask
  s->row = d;
  s->jet3 = jet3;
  s->var_count = 0;
  s->num_jumps = 0;
  if (!HasVariableColumns(t)) {
    s->data_end = trailer;
    return Status::Ok();
  }
  const std::size_t entry = jet3 ? 1 : 2;
  if (trailer < count_size + entry) return bad("no room for the variable column count");
  std::size_t var_len = jet3 ? d[trailer - 1] : Get16(d + trailer - 2);
  std::size_t pos = trailer - entry;  // start of var_len
  if (jet3) {
    const std::size_t num_jumps = (n - 1) / 256;
    if (num_jumps > s->jumps.size()) return bad("row of " + std::to_string(n) + " bytes is longer than a page");
    if (pos < count_size + num_jumps) return bad("jump table does not fit");
    for (std::size_t j = 0; j < num_jumps; ++j) s->jumps[j] = d[pos - 1 - j];
    s->num_jumps = num_jumps;
    pos -= num_jumps;
  }
  if ((var_len + 1) * entry > pos - count_size) {
    return bad(std::to_string(var_len) + " variable columns do not fit a row of " + std::to_string(n) + " bytes");
  }
  s->var_count = var_len;
  s->table_pos = pos;
  const std::size_t table_start = pos - entry * (var_len + 1);
  const std::size_t eod = s->VarOffset(var_len);
  if (eod > table_start) return bad("variable data ends at " + std::to_string(eod) + ", past its offset table at " + std::to_string(table_start));
  for (std::size_t k = 0; k < var_len; ++k) {
    const std::size_t off = s->VarOffset(k);
    if (off < count_size || off > eod) {
      return bad("variable column slot " + std::to_string(k) + " at offset " + std::to_string(off) + " outside the row data");
    }
  }
  s->data_end = eod;
  return Status::Ok();
}

// Texts are decoded straight into the arena: never more units than bytes.
// Given an encoder, a Jet 4 text stored as plain UTF-16LE is converted from
// where it lies; the others are decoded first.
Status DecodeText(const RowContext& ctx, const std::uint8_t* p, std::size_t n, CellArena* arena, Cell* out) {
  if (ctx.encoder && ctx.jet_version != 3 && !IsCompressedJet4Text(p, n)) {
    *out = EncodeText(ctx.encoder, p, n / 2, arena);
    return Status::Ok();
  }
  char16_t* units = arena->AllocateUnits(n);
  std::size_t count = n;
  if (ctx.jet_version == 3) {
    JET_RETURN_IF_ERROR(DecodeCodePageUtf16(p, n, ctx.code_page, units));
  } else {
    count = DecodeJet4TextUtf16(p, n, units);
  }
  arena->ShrinkLast(units, count * sizeof(char16_t));
  *out = Cell::TextOf(units, count);
  if (ctx.encoder) *out = CopyCell(*out, ctx.encoder, arena);
  return Status::Ok();
}

Cell CopyBytes(const std::uint8_t* p, std::size_t n, CellArena* arena) {
  return Cell::BytesOf(arena->CopyBytes(p, n), n);
}

Status DecodeFixed(const Column& c, const std::uint8_t* p, CellArena* arena, Cell* v) {
  switch (c.type) {
    case ColumnType::kByte: *v = Cell::Integer(p[0]); break;
    case ColumnType::kInteger: *v = Cell::Integer(std::int16_t(Get16(p))); break;
    case ColumnType::kLong: *v = Cell::Integer(std::int32_t(Get32(p))); break;
    case ColumnType::kCurrency: *v = Cell::CurrencyOf(std::int64_t(Get64(p))); break;
    case ColumnType::kSingle: *v = Cell::Double(double(GetFloat(p))); break;
    case ColumnType::kDouble: *v = Cell::Double(GetDouble(p)); break;
    case ColumnType::kDateTime: *v = Cell::DateTimeOf(GetDouble(p)); break;
    case ColumnType::kGuid: *v = Cell::GuidOf(arena->CopyBytes(p, 16)); break;
    case ColumnType::kNumeric: {
      // Sign byte, then four 32-bit words, most significant first.
      if (Get32(p + 1) != 0) return Status::NotSupported("decimal value wider than 96 bits");
      Decimal dec;
      dec.precision = c.precision;
      dec.scale = c.scale;
      dec.negative = p[0] & 0x80;
      dec.magnitude = {Get32(p + 13), Get32(p + 9), Get32(p + 5)};
      *v = Cell::DecimalOf(arena->CopyDecimal(dec));
      break;
    }
    default: *v = CopyBytes(p, c.size, arena); break;
  }
  return Status::Ok();
}

// A variable column's bytes [start, end) of the row; empty when absent.
bool VarBytes(const RowShape& s, const Column& c, std::size_t* start, std::size_t* end) {
  if (c.var_index >= s.var_slots()) return false;
  *start = s.VarOffset(c.var_index);
  *end = s.VarOffset(c.var_index + 1);
  // Slots are in order, but a zero-length slot may carry any offset.
  if (*end < *start) *end = *start;
  return true;
}

// The memo or OLE value a long-value field describes.  Memo texts are
// converted straight from the page that holds them.
Status DecodeLongValue(const RowContext& ctx, const Column& c, const std::uint8_t* field, std::size_t size,
                       CellArena* arena, Cell* v) {
  PageBytes page;
  Bytes assembled;
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  JET_RETURN_IF_ERROR(LongValueBytes(*ctx.pages, field, size, &page, &assembled, &bytes, &length));
  if (c.type == ColumnType::kOle) {
    *v = CopyBytes(bytes, length, arena);
    return Status::Ok();
  }
  return DecodeText(ctx, bytes, length, arena, v);
}

Status DecodeColumn(const RowContext& ctx, const Column& c, const RowShape& s, const std::uint8_t* d,
                    bool leave_long_value, const RowName& where, CellArena* arena, Cell* v) {
  *v = Cell();
  if (c.type == ColumnType::kBoolean) {
    *v = Cell::Boolean(s.Present(c.number));
    return Status::Ok();
  }
  if (!s.Present(c.number)) return Status::Ok();
  // Built only for a message: every value decoded passes here.
  auto col_where = [&] { return where.str() + " column " + c.name; };
  if (c.fixed()) {
    std::size_t size = FixedSize(c);
    std::size_t at = s.fixed_start + c.fixed_offset;
    if (at + size > std::size_t(s.mask - d)) {
      return Status::Corruption(col_where() + ": fixed value at " + std::to_string(at) + " overruns the row");
    }
    if (c.type == ColumnType::kText) return DecodeText(ctx, d + at, size, arena, v);
    if (c.type == ColumnType::kBinary) {
      *v = CopyBytes(d + at, size, arena);
      return Status::Ok();
    }
    return DecodeFixed(c, d + at, arena, v);
  }
  std::size_t start, end;
  if (!VarBytes(s, c, &start, &end)) return Status::Ok();
  const std::uint8_t* p = d + start;
  std::size_t n = end - start;
  switch (c.type) {
    case ColumnType::kText: return DecodeText(ctx, p, n, arena, v);
    case ColumnType::kBinary: *v = CopyBytes(p, n, arena); return Status::Ok();
    case ColumnType::kMemo:
    case ColumnType::kOle: {
      if (leave_long_value && n >= kLongValueHeader &&
          (p[3] == kLongValueSingle || p[3] == kLongValueChain)) {
        *v = Cell::LongValueAt(p[3], Get32(p + 4), Get24(p));
        return Status::Ok();
      }
      Status s = DecodeLongValue(ctx, c, p, n, arena, v);
      return s.code() == Status::Code::kCorruption ? Status::Corruption(col_where() + ": " + s.message()) : s;
    }
    case ColumnType::kBoolean: case ColumnType::kByte: case ColumnType::kInteger: case ColumnType::kLong:
    case ColumnType::kCurrency: case ColumnType::kSingle: case ColumnType::kDouble: case ColumnType::kDateTime:
    case ColumnType::kGuid: case ColumnType::kNumeric:
      // A fixed type stored as variable (seen with some Numeric columns).
      if (n < FixedSize(c)) return Status::Corruption(col_where() + ": value of " + std::to_string(n) + " bytes too short");
      return DecodeFixed(c, p, arena, v);
  }
  *v = CopyBytes(p, n, arena);  // a type this engine does not know
  return Status::Ok();
}

}  // namespace

std::string RowName::str() const {
  if (!table_) return text_;
  return "table " + table_->name + ", page " + std::to_string(id_.page) + " row " + std::to_string(id_.row);
}

Status DecodeCells(const RowContext& ctx, const TableDef& table, const std::uint8_t* data, std::size_t size,
                   const ColumnReads& wanted, const RowName& where, CellArena* arena, std::vector<Cell>* cells) {
  RowShape shape;
  JET_RETURN_IF_ERROR(ParseShape(ctx, table, data, size, where, &shape));
  cells->assign(table.columns.size(), Cell());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnRead read = wanted.empty() ? ColumnRead::kDecode : wanted[i];
    if (read == ColumnRead::kSkip) continue;
    JET_RETURN_IF_ERROR(DecodeColumn(ctx, table.columns[i], shape, data, read == ColumnRead::kLeaveLongValue, where,
                                     arena, &(*cells)[i]));
  }
  return Status::Ok();
}

Status DecodeRow(const RowContext& ctx, const TableDef& table, const std::uint8_t* data, std::size_t size,
                 const ColumnReads& wanted, const RowName& where, Row* row) {
  CellArena arena;
  std::vector<Cell> cells;
  JET_RETURN_IF_ERROR(DecodeCells(ctx, table, data, size, wanted, where, &arena, &cells));
  row->clear();
  row->reserve(cells.size());
  for (const Cell& cell : cells) row->push_back(ToValue(cell));
  return Status::Ok();
}

namespace {

// The field a kLongValue cell was made from.
void LeftField(const Cell& left, std::uint8_t (&field)[kLongValueHeader]) {
  std::fill(std::begin(field), std::end(field), 0);
  Put24(field, left.size);
  field[3] = left.long_value_kind();
  Put32(field + 4, left.long_value_row());
}

}  // namespace

Status ReadLongValueCell(const RowContext& ctx, const Column& c, const Cell& left, CellArena* arena, Cell* out) {
  std::uint8_t field[kLongValueHeader];
  LeftField(left, field);
  return DecodeLongValue(ctx, c, field, sizeof field, arena, out);
}

Status ReadLongText(const RowContext& ctx, const Column& c, const Cell& left, CellArena* arena, PageBytes* page,
                    Utf16Text* text) {
  if (c.type != ColumnType::kMemo) return Status::InvalidArgument("column " + c.name + " holds no memo");
  std::uint8_t field[kLongValueHeader];
  LeftField(left, field);
  Bytes assembled;
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  JET_RETURN_IF_ERROR(LongValueBytes(*ctx.pages, field, sizeof field, page, &assembled, &bytes, &length));
  // Only a value on one page comes in *page, and points into it; a chain is
  // assembled.
  if (*page && ctx.jet_version != 3 && !IsCompressedJet4Text(bytes, length)) {
    *text = Utf16Text{bytes, length / 2};
    return Status::Ok();
  }
  page->reset();
  RowContext decode = ctx;
  decode.encoder = nullptr;
  Cell cell;
  JET_RETURN_IF_ERROR(DecodeText(decode, bytes, length, arena, &cell));
  *text = Utf16Text{reinterpret_cast<const unsigned char*>(cell.text), cell.size};
  return Status::Ok();
}

Status LongValueFields(const RowContext& ctx, const TableDef& table, const std::uint8_t* data,
                       std::size_t size, std::vector<std::vector<std::uint8_t>>* fields) {
  fields->clear();
  RowShape shape;
  JET_RETURN_IF_ERROR(ParseShape(ctx, table, data, size, RowName("row"), &shape));
  for (const Column& c : table.columns) {
    if (!c.is_long_value() || c.fixed() || !shape.Present(c.number)) continue;
    std::size_t start, end;
    if (VarBytes(shape, c, &start, &end) && end - start >= kLongValueHeader) {
      fields->emplace_back(data + start, data + end);
    }
  }
  return Status::Ok();
}

// ---- Checking values against columns -------------------------------------

namespace {

Status Mismatch(const Column& c, const char* expected) {
  return Status::InvalidArgument("column " + c.name + " takes " + expected);
}

bool AsInteger(const Value& v, std::int64_t* out) {
  if (auto* i = std::get_if<std::int64_t>(&v)) { *out = *i; return true; }
  if (auto* b = std::get_if<bool>(&v)) { *out = *b ? -1 : 0; return true; }
  if (auto* d = std::get_if<double>(&v)) {
    if (std::isfinite(*d) && *d == std::floor(*d) && std::fabs(*d) < 9.2e18) { *out = std::int64_t(*d); return true; }
  }
  return false;
}

bool AsDouble(const Value& v, double* out) {
  if (auto* d = std::get_if<double>(&v)) { *out = *d; return true; }
  if (auto* i = std::get_if<std::int64_t>(&v)) { *out = double(*i); return true; }
  if (auto* c = std::get_if<Currency>(&v)) { *out = double(c->scaled) / 10000.0; return true; }
  if (auto* b = std::get_if<bool>(&v)) { *out = *b ? -1.0 : 0.0; return true; }
  return false;
}

Status CheckIntegerRange(const Column& c, std::int64_t v, std::int64_t lo, std::int64_t hi) {
  if (v < lo || v > hi) {
    return Status::InvalidArgument("value " + std::to_string(v) + " is out of range for column " + c.name);
  }
  return Status::Ok();
}

// A 96-bit magnitude times ten; false when the product reaches 2^96.
bool TimesTen(std::array<std::uint32_t, 3>* m) {
  std::uint64_t carry = 0;
  for (auto& word : *m) {
    const std::uint64_t x = std::uint64_t(word) * 10 + carry;
    word = std::uint32_t(x);
    carry = x >> 32;
  }
  return carry == 0;
}

// A 96-bit magnitude divided by ten; the remainder.
std::uint32_t DivideByTen(std::array<std::uint32_t, 3>* m) {
  std::uint64_t rest = 0;
  for (int k = 2; k >= 0; --k) {
    const std::uint64_t x = (rest << 32) | (*m)[k];
    (*m)[k] = std::uint32_t(x / 10);
    rest = x % 10;
  }
  return std::uint32_t(rest);
}

bool Below(const std::array<std::uint32_t, 3>& a, const std::array<std::uint32_t, 3>& b) {
  for (int k = 2; k >= 0; --k)
    if (a[k] != b[k]) return a[k] < b[k];
  return false;
}

// Brings a decimal to the column's scale and checks it against the
// column's precision, as Jet does: trailing zeros may go, but a value with
// more decimals than the column keeps is refused rather than rounded, and
// one with more digits than the precision allows is refused.
Status FitDecimal(const Column& c, Decimal* d) {
  const int precision = c.precision >= 1 && c.precision <= 28 ? c.precision : 28;
  while (d->scale < c.scale) {
    if (!TimesTen(&d->magnitude))
      return Status::InvalidArgument("value is too big for the precision " + std::to_string(precision) +
                                     " of column " + c.name);
    ++d->scale;
  }
  while (d->scale > c.scale) {
    std::array<std::uint32_t, 3> quotient = d->magnitude;
    if (DivideByTen(&quotient) != 0)
      return Status::InvalidArgument("value has more than " + std::to_string(c.scale) +
                                     " decimal places, the scale of column " + c.name);
    d->magnitude = quotient;
    --d->scale;
  }
  std::array<std::uint32_t, 3> limit{1, 0, 0};
  for (int k = 0; k < precision; ++k) TimesTen(&limit);  // 10^28 < 2^96
  if (!Below(d->magnitude, limit))
    return Status::InvalidArgument("value is too big for the precision " + std::to_string(precision) +
                                   " of column " + c.name);
  if (d->magnitude == std::array<std::uint32_t, 3>{}) d->negative = false;
  d->precision = c.precision;
  return Status::Ok();
}

Status CheckValue(const Column& c, Value* v) {
  if (IsNull(*v)) {
    if (c.type == ColumnType::kBoolean) *v = false;
    return Status::Ok();
  }
  std::int64_t i;
  double d;
  switch (c.type) {
    case ColumnType::kBoolean:
      if (!AsInteger(*v, &i)) return Mismatch(c, "Yes/No values");
      *v = i != 0;
      return Status::Ok();
    case ColumnType::kByte:
      if (!AsInteger(*v, &i)) return Mismatch(c, "whole numbers");
      *v = i;
      return CheckIntegerRange(c, i, 0, 255);
    case ColumnType::kInteger:
      if (!AsInteger(*v, &i)) return Mismatch(c, "whole numbers");
      *v = i;
      return CheckIntegerRange(c, i, -32768, 32767);
    case ColumnType::kLong:
      if (!AsInteger(*v, &i)) return Mismatch(c, "whole numbers");
      *v = i;
      return CheckIntegerRange(c, i, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    case ColumnType::kCurrency:
      if (std::holds_alternative<Currency>(*v)) return Status::Ok();
      if (std::holds_alternative<std::int64_t>(*v)) {
        i = std::get<std::int64_t>(*v);
        if (i > INT64_MAX / 10000 || i < INT64_MIN / 10000) return CheckIntegerRange(c, i, INT64_MIN / 10000, INT64_MAX / 10000);
        *v = Currency{i * 10000};
        return Status::Ok();
      }
      if (!AsDouble(*v, &d) || !std::isfinite(d) || std::fabs(d) > 9.2e14) return Mismatch(c, "currency amounts");
      *v = Currency{std::int64_t(std::llround(d * 10000.0))};
      return Status::Ok();
    case ColumnType::kSingle:
    case ColumnType::kDouble:
      if (!AsDouble(*v, &d)) return Mismatch(c, "numbers");
      if (c.type == ColumnType::kSingle && std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        return Status::InvalidArgument("value is out of range for column " + c.name);
      }
      *v = d;
      return Status::Ok();
    case ColumnType::kDateTime:
      if (std::holds_alternative<DateTime>(*v)) return Status::Ok();
      if (!AsDouble(*v, &d) || std::holds_alternative<bool>(*v)) return Mismatch(c, "dates");
      *v = DateTime{d};
      return Status::Ok();
    case ColumnType::kText:
    case ColumnType::kMemo: {
      auto* s = std::get_if<std::string>(v);
      if (!s) return Mismatch(c, "texts");
      std::size_t units = 0;
      if (!CountUtf16Units(*s, &units).ok())
        return Status::InvalidArgument("the text for column " + c.name + " is not valid UTF-8");
      if (c.type == ColumnType::kText && units * 2 > c.size) {
        return Status::InvalidArgument("text of " + std::to_string(units) + " characters is too long for column " +
                                       c.name + " (" + std::to_string(c.size / 2) + ")");
      }
      return Status::Ok();
    }
    case ColumnType::kBinary:
    case ColumnType::kOle:
      if (auto* s = std::get_if<std::string>(v)) {
        *v = Bytes(s->begin(), s->end());
      }
      if (!std::holds_alternative<Bytes>(*v)) return Mismatch(c, "binary data");
      if (c.type == ColumnType::kBinary && std::get<Bytes>(*v).size() > c.size) {
        return Status::InvalidArgument("binary value too long for column " + c.name);
      }
      return Status::Ok();
    case ColumnType::kGuid:
      if (!std::holds_alternative<Guid>(*v)) return Mismatch(c, "replication IDs");
      return Status::Ok();
    case ColumnType::kNumeric: {
      Decimal dec;
      if (auto* given = std::get_if<Decimal>(v)) {
        dec = *given;
      } else if (AsInteger(*v, &i) && !std::holds_alternative<bool>(*v)) {
        dec.negative = i < 0;
        const std::uint64_t m = i < 0 ? std::uint64_t(-(i + 1)) + 1 : std::uint64_t(i);
        dec.magnitude = {std::uint32_t(m), std::uint32_t(m >> 32), 0};
      } else {
        return Mismatch(c, "decimal numbers");
      }
      JET_RETURN_IF_ERROR(FitDecimal(c, &dec));
      *v = dec;
      return Status::Ok();
    }
  }
  return Status::NotSupported("column type of " + c.name);
}

}  // namespace

Status CheckRow(const TableDef& table, Row* row) {
  if (row->size() != table.columns.size()) {
    return Status::InvalidArgument("row of " + std::to_string(row->size()) + " values for a table of " +
                                   std::to_string(table.columns.size()) + " columns");
  }
  for (std::size_t i = 0; i < row->size(); ++i) JET_RETURN_IF_ERROR(CheckValue(table.columns[i], &(*row)[i]));
  return Status::Ok();
}

// ---- Encoding -------------------------------------------------------------

namespace {

void EncodeFixed(const Column& c, const Value& v, std::uint8_t* p) {
  switch (c.type) {
    case ColumnType::kByte: p[0] = std::uint8_t(std::get<std::int64_t>(v)); break;
    case ColumnType::kInteger: Put16(p, std::uint16_t(std::get<std::int64_t>(v))); break;
    case ColumnType::kLong: Put32(p, std::uint32_t(std::get<std::int64_t>(v))); break;
    case ColumnType::kCurrency: Put64(p, std::uint64_t(std::get<Currency>(v).scaled)); break;
    case ColumnType::kSingle: PutFloat(p, float(std::get<double>(v))); break;
    case ColumnType::kDouble: PutDouble(p, std::get<double>(v)); break;
    case ColumnType::kDateTime: PutDouble(p, std::get<DateTime>(v).days); break;
    case ColumnType::kGuid: std::copy(std::get<Guid>(v).bytes.begin(), std::get<Guid>(v).bytes.end(), p); break;
    case ColumnType::kNumeric: {
      const Decimal& d = std::get<Decimal>(v);
      p[0] = d.negative ? 0x80 : 0x00;
      Put32(p + 1, 0);
      Put32(p + 5, d.magnitude[2]);
      Put32(p + 9, d.magnitude[1]);
      Put32(p + 13, d.magnitude[0]);
      break;
    }
    case ColumnType::kBinary: {
      const Bytes& b = std::get<Bytes>(v);
      std::copy(b.begin(), b.begin() + std::min<std::size_t>(b.size(), c.size), p);
      break;
    }
    default: break;
  }
}

// Access inlines long values only when they are small; larger ones go to
// LVAL pages, which keeps rows short and scans fast.
constexpr std::size_t kInlineLimit = 256;
// Access compresses long texts only up to this many characters.
constexpr std::size_t kCompressLimit = 1024;

}  // namespace

Status EncodeRow(const RowContext& ctx, const TableDef& t, const Row& row, LongValueWriter& lv,
                 std::size_t max_size, std::vector<std::uint8_t>* out) {
  if (ctx.jet_version != 4) return Status::NotSupported("writing rows of Jet 3 databases");
  std::size_t num_cols = t.max_cols;
  std::size_t fixed_size = 0, var_slots = 0;
  for (const Column& c : t.columns) {
    num_cols = std::max<std::size_t>(num_cols, c.number + 1u);
    if (c.fixed()) {
      fixed_size = std::max(fixed_size, c.fixed_offset + FixedSize(c));
    } else {
      var_slots = std::max<std::size_t>(var_slots, c.var_index + 1u);
    }
  }
  const bool has_var = HasVariableColumns(t);
  const std::size_t mask_size = (num_cols + 7) / 8;
  std::vector<std::uint8_t> mask(mask_size, 0);
  std::vector<std::uint8_t> fixed(fixed_size, 0);
  std::vector<Bytes> slot_data(var_slots);

  // Long values: every one inline at first, then the largest move out until the row fits.
  struct Long { std::size_t column; Bytes bytes; bool inline_ok; };
  std::vector<Long> longs;
  std::size_t base = 2 + fixed_size + mask_size + (has_var ? 2 + 2 * (var_slots + 1) : 0);

  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    const Value& v = row[i];
    if (c.type == ColumnType::kBoolean) {
      if (std::get<bool>(v)) mask[c.number / 8] |= std::uint8_t(1u << (c.number % 8));
      continue;
    }
    if (IsNull(v)) continue;
    mask[c.number / 8] |= std::uint8_t(1u << (c.number % 8));
    if (c.fixed()) {
      if (c.type == ColumnType::kText) {
        Bytes text;
        JET_RETURN_IF_ERROR(EncodeJet4Text(std::get<std::string>(v), false, &text));
        text.resize(c.size, 0);
        std::copy(text.begin(), text.end(), fixed.begin() + c.fixed_offset);
      } else {
        EncodeFixed(c, v, fixed.data() + c.fixed_offset);
      }
      continue;
    }
    Bytes bytes;
    switch (c.type) {
      case ColumnType::kText:
        JET_RETURN_IF_ERROR(EncodeJet4Text(std::get<std::string>(v), c.compressed_unicode, &bytes));
        break;
      case ColumnType::kMemo: {
        const std::string& s = std::get<std::string>(v);
        JET_RETURN_IF_ERROR(EncodeJet4Text(s, c.compressed_unicode && s.size() <= kCompressLimit, &bytes));
        longs.push_back(Long{i, std::move(bytes), true});
        continue;
      }
      case ColumnType::kOle:
        longs.push_back(Long{i, std::get<Bytes>(v), true});
        continue;
      case ColumnType::kBinary:
        bytes = std::get<Bytes>(v);
        break;
      default:
        bytes.assign(FixedSize(c), 0);
        EncodeFixed(c, v, bytes.data());
        break;
    }
    base += bytes.size();
    slot_data[c.var_index] = std::move(bytes);
  }
  base += kLongValueHeader * longs.size();
  std::size_t inline_bytes = 0;
  for (Long& l : longs) {
    l.inline_ok = l.bytes.size() <= kInlineLimit;
    if (l.inline_ok) inline_bytes += l.bytes.size();
  }
  while (base + inline_bytes > max_size) {
    Long* largest = nullptr;
    for (Long& l : longs) {
      if (l.inline_ok && (!largest || l.bytes.size() > largest->bytes.size())) largest = &l;
    }
    if (!largest) return Status::InvalidArgument("row of " + std::to_string(base) + " bytes is too large for a page");
    largest->inline_ok = false;
    inline_bytes -= largest->bytes.size();
  }
  for (Long& l : longs) {
    Bytes field;
    JET_RETURN_IF_ERROR(lv.Write(l.bytes, l.inline_ok, &field));
    const Column& c = t.columns[l.column];
    slot_data[c.var_index] = std::move(field);
  }

  out->clear();
  out->reserve(max_size);
  out->resize(2);
  Put16(out->data(), std::uint16_t(num_cols));
  out->insert(out->end(), fixed.begin(), fixed.end());
  std::vector<std::uint16_t> offsets(var_slots + 1);
  for (std::size_t k = 0; k < var_slots; ++k) {
    offsets[k] = std::uint16_t(out->size());
    out->insert(out->end(), slot_data[k].begin(), slot_data[k].end());
  }
  offsets[var_slots] = std::uint16_t(out->size());
  if (has_var) {
    std::uint8_t two[2];
    for (std::size_t k = var_slots + 1; k-- > 0;) {
      Put16(two, offsets[k]);
      out->insert(out->end(), two, two + 2);
    }
    Put16(two, std::uint16_t(var_slots));
    out->insert(out->end(), two, two + 2);
  }
  out->insert(out->end(), mask.begin(), mask.end());
  if (out->size() > max_size) {
    return Status::InvalidArgument("row of " + std::to_string(out->size()) + " bytes is too large for a page");
  }
  return Status::Ok();
}

}  // namespace jet
