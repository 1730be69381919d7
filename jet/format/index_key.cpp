#include "jet/format/index_key.h"

#include <cmath>
#include <cstring>
#include <cstdio>

#include "jet/format/codec.h"
#include "jet/format/sort_key.h"

namespace jet {
namespace {

constexpr std::uint8_t kFlagAscending = 0x7F;
constexpr std::uint8_t kFlagNullAscending = 0x00;

void AppendBigEndian(std::uint64_t v, int bytes, std::vector<std::uint8_t>* out) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void AppendSigned(std::int64_t v, int bytes, std::vector<std::uint8_t>* out) {
  std::uint64_t bits = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << (8 * bytes - 1));
  AppendBigEndian(bits, bytes, out);
}

void AppendFloating(std::uint64_t bits, int bytes, std::vector<std::uint8_t>* out) {
  const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
  const std::uint64_t mask = bytes == 8 ? ~std::uint64_t{0} : (sign << 1) - 1;
  bits = (bits & sign) ? (~bits & mask) : (bits | sign);
  AppendBigEndian(bits, bytes, out);
}

Status AppendValueBytes(const Column& column, const Value& value, std::vector<std::uint8_t>* out) {
  const ColumnType type = column.type;
  switch (type) {
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong: {
      const auto* v = std::get_if<std::int64_t>(&value);
      if (!v) return Status::InvalidArgument("index key: integer column holds a non-integer value");
      if (type == ColumnType::kByte) out->push_back(static_cast<std::uint8_t>(*v));
      else AppendSigned(*v, type == ColumnType::kInteger ? 2 : 4, out);
      return Status::Ok();
    }
    case ColumnType::kCurrency: {
      const auto* v = std::get_if<Currency>(&value);
      if (!v) return Status::InvalidArgument("index key: currency column holds another value");
      AppendSigned(v->scaled, 8, out);
      return Status::Ok();
    }
    case ColumnType::kSingle:
    case ColumnType::kDouble:
    case ColumnType::kDateTime: {
      double d = 0;
      if (const auto* v = std::get_if<double>(&value)) d = *v;
      else if (const auto* t = std::get_if<DateTime>(&value)) d = t->days;
      else return Status::InvalidArgument("index key: floating column holds another value");
      if (type == ColumnType::kSingle) {
        float f = static_cast<float>(d);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        AppendFloating(bits, 4, out);
      } else {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        AppendFloating(bits, 8, out);
      }
      return Status::Ok();
    }
    case ColumnType::kText: {
      const auto* v = std::get_if<std::string>(&value);
      if (!v) return Status::InvalidArgument("index key: text column holds another value");
      JET_RETURN_IF_ERROR(CanKeyColumn(column));
      AppendGeneralSortKey(Utf16FromUtf8(*v), out);
      return Status::Ok();
    }
    default:
      return Status::NotSupported("index keys of column type " + std::to_string(static_cast<int>(type)) +
                                  " are not known to this engine");
  }
}

}  // namespace

std::string SortOrderName(std::uint16_t sort_order, std::uint8_t version) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%04X (version %u)", sort_order, version);
  return buf;
}

Status CanKeyColumn(const Column& column) {
  if (column.type == ColumnType::kText) {
    if (column.sort_order == kGeneralSortOrder && column.sort_version == 0) return Status::Ok();
    return Status::NotSupported("column " + column.name + " sorts its texts in the sort order " +
                                SortOrderName(column.sort_order, column.sort_version) +
                                "; this engine computes text keys only in the General sort order 0x0409");
  }
  if (KeyTypeSupported(column.type)) return Status::Ok();
  if (column.type == ColumnType::kNumeric)
    return Status::NotSupported("column " + column.name + ": this engine does not build index keys of Decimal columns");
  return Status::NotSupported("column " + column.name + ": index keys of column type " +
                              std::to_string(static_cast<int>(column.type)) + " are not known to this engine");
}

bool KeyTypeSupported(ColumnType type) {
  switch (type) {
    case ColumnType::kText:
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kCurrency:
    case ColumnType::kSingle:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      return true;
    default:
      return false;
  }
}

Status AppendKeyColumn(const Column& column, const Value& value, bool ascending, std::vector<std::uint8_t>* key) {
  const std::size_t start = key->size();
  if (IsNull(value)) {
    key->push_back(kFlagNullAscending);
  } else {
    key->push_back(kFlagAscending);
    JET_RETURN_IF_ERROR(AppendValueBytes(column, value, key));
  }
  if (!ascending) {
    for (std::size_t i = start; i < key->size(); ++i) (*key)[i] = static_cast<std::uint8_t>(~(*key)[i]);
    // A descending text ends in 00 as an ascending one does.
    if (column.type == ColumnType::kText && !IsNull(value)) key->push_back(0x00);
  }
  return Status::Ok();
}

Status EncodeIndexKey(const TableDef& table, const RealIndex& index, const Row& row, std::vector<std::uint8_t>* key) {
  key->clear();
  for (const IndexColumn& c : index.columns) {
    if (c.column_position < 0 || static_cast<std::size_t>(c.column_position) >= table.columns.size() ||
        static_cast<std::size_t>(c.column_position) >= row.size()) {
      return Status::Corruption("table " + table.name + ": index column " + std::to_string(c.column_number) +
                                " is not a column of the table");
    }
    JET_RETURN_IF_ERROR(AppendKeyColumn(table.columns[c.column_position], row[c.column_position], c.ascending, key));
  }
  return Status::Ok();
}

bool KeyHasNull(const TableDef& table, const RealIndex& index, const Row& row) {
  (void)table;
  for (const IndexColumn& c : index.columns) {
    if (c.column_position >= 0 && static_cast<std::size_t>(c.column_position) < row.size() &&
        IsNull(row[c.column_position])) {
      return true;
    }
  }
  return false;
}

bool KeyAllNull(const TableDef& table, const RealIndex& index, const Row& row) {
  (void)table;
  for (const IndexColumn& c : index.columns) {
    if (c.column_position < 0 || static_cast<std::size_t>(c.column_position) >= row.size() ||
        !IsNull(row[c.column_position])) {
      return false;
    }
  }
  return true;
}

}  // namespace jet
