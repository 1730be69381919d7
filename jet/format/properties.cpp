#include "jet/format/properties.h"

#include <algorithm>
#include <map>

#include "jet/format/bytes.h"
#include "jet/format/codec.h"
#include "jet/format/table_def.h"

namespace jet {
namespace {

constexpr std::uint16_t kChunkNames = 0x0080;
constexpr std::uint16_t kChunkTable = 0x0000;
constexpr std::uint16_t kChunkColumn = 0x0001;

Status Damaged(const std::string& what) { return Status::Corruption("property blob: " + what); }

bool EqualsAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string Text(const std::uint8_t* p, std::size_t n, bool jet4) {
  return jet4 ? DecodeJet4Text(p, n) : std::string(reinterpret_cast<const char*>(p), n);
}

Status ParseObject(const std::uint8_t* p, std::size_t n, const std::vector<std::string>& names, bool jet4,
                   ObjectProperties* object) {
  if (n < 6) return Damaged("object chunk too short");
  const std::uint32_t record = Get32(p);
  const std::uint16_t name_length = Get16(p + 4);
  if (record < 6 || record > n || std::size_t(6) + name_length > record) return Damaged("object name out of bounds");
  object->object = Text(p + 6, name_length, jet4);
  for (std::size_t at = record; at < n;) {
    if (n - at < 8) return Damaged("property entry cut short in " + object->object);
    const std::uint16_t length = Get16(p + at);
    const std::uint16_t name_index = Get16(p + at + 4);
    const std::uint16_t data_length = Get16(p + at + 6);
    if (length < 8 || length > n - at || std::size_t(8) + data_length > length)
      return Damaged("property entry out of bounds in " + object->object);
    if (name_index >= names.size()) return Damaged("property name " + std::to_string(name_index) + " not in the pool");
    Property property;
    property.flag = p[at + 2];
    property.type = ColumnType(p[at + 3]);
    property.name = names[name_index];
    property.data.assign(p + at + 8, p + at + 8 + data_length);
    object->properties.push_back(std::move(property));
    at += length;
  }
  return Status::Ok();
}

}  // namespace

const Property* ObjectProperties::Find(const std::string& name) const {
  for (const Property& p : properties)
    if (EqualsAscii(p.name, name)) return &p;
  return nullptr;
}

const ObjectProperties* PropertyBlob::Column(const std::string& name) const {
  for (const ObjectProperties& c : columns)
    if (EqualsAscii(c.object, name)) return &c;
  return nullptr;
}

Status PropertyText(const Property& p, int jet_version, std::string* text) {
  const std::uint8_t* d = p.data.data();
  const std::size_t n = p.data.size();
  switch (p.type) {
    case ColumnType::kText:
    case ColumnType::kMemo: *text = Text(d, n, jet_version != 3); return Status::Ok();
    case ColumnType::kBoolean: *text = n > 0 && d[0] ? "True" : "False"; return Status::Ok();
    case ColumnType::kByte: if (n == 1) { *text = std::to_string(d[0]); return Status::Ok(); } break;
    case ColumnType::kInteger: if (n == 2) { *text = std::to_string(std::int16_t(Get16(d))); return Status::Ok(); } break;
    case ColumnType::kLong: if (n == 4) { *text = std::to_string(std::int32_t(Get32(d))); return Status::Ok(); } break;
    default: break;
  }
  return Status::InvalidArgument("property " + p.name + " is not a text");
}

Status PropertyFlag(const Property& p, bool* value) {
  if (p.type != ColumnType::kBoolean || p.data.empty()) return Status::InvalidArgument("property " + p.name + " is not Yes/No");
  *value = p.data[0] != 0;
  return Status::Ok();
}

Status ParsePropertyBlob(const std::uint8_t* data, std::size_t size, PropertyBlob* blob) {
  *blob = PropertyBlob{};
  if (size < 4) return Damaged("shorter than its signature");
  const std::string signature(reinterpret_cast<const char*>(data), 4);
  if (signature != std::string("MR2\0", 4) && signature != std::string("KKD\0", 4)) return Damaged("unknown signature");
  const bool jet4 = signature[0] == 'M';
  std::vector<std::string> names;
  bool table_seen = false;
  for (std::size_t at = 4; at < size;) {
    if (size - at < 6) return Damaged("chunk header cut short");
    const std::uint32_t length = Get32(data + at);
    const std::uint16_t type = Get16(data + at + 4);
    if (length < 6 || length > size - at) return Damaged("chunk out of bounds");
    const std::uint8_t* body = data + at + 6;
    const std::size_t n = length - 6;
    if (type == kChunkNames) {
      for (std::size_t i = 0; i < n;) {
        if (n - i < 2) return Damaged("name pool cut short");
        const std::uint16_t l = Get16(body + i);
        if (l > n - i - 2) return Damaged("name out of bounds");
        names.push_back(Text(body + i + 2, l, jet4));
        i += 2 + l;
      }
    } else if (type == kChunkTable || type == kChunkColumn) {
      ObjectProperties object;
      JET_RETURN_IF_ERROR(ParseObject(body, n, names, jet4, &object));
      if (type == kChunkTable && !table_seen) {
        blob->table = std::move(object);
        table_seen = true;
      } else {
        blob->columns.push_back(std::move(object));
      }
    }
    at += length;
  }
  return Status::Ok();
}

namespace {
void PutName(const std::string& utf8, Bytes* out) {
  std::vector<std::uint8_t> units;
  (void)Utf8ToUtf16(utf8, &units);
  const std::size_t at = out->size();
  out->resize(at + 2);
  Put16(out->data() + at, std::uint16_t(units.size()));
  out->insert(out->end(), units.begin(), units.end());
}

void PutChunk(std::uint16_t type, const Bytes& body, Bytes* out) {
  const std::size_t at = out->size();
  out->resize(at + 6);
  Put32(out->data() + at, std::uint32_t(body.size() + 6));
  Put16(out->data() + at + 4, type);
  out->insert(out->end(), body.begin(), body.end());
}

Status PutObject(const ObjectProperties& object, std::map<std::string, std::uint16_t>& pool, Bytes* body) {
  Bytes name;
  PutName(object.object, &name);
  body->resize(4);
  Put32(body->data(), std::uint32_t(4 + name.size()));
  body->insert(body->end(), name.begin(), name.end());
  for (const Property& p : object.properties) {
    const std::size_t at = body->size();
    const std::size_t length = 8 + p.data.size();
    if (length > 0xFFFF) return Status::InvalidArgument("property " + p.name + " too long");
    body->resize(at + 8);
    Put16(body->data() + at, std::uint16_t(length));
    (*body)[at + 2] = p.flag;
    (*body)[at + 3] = std::uint8_t(p.type);
    Put16(body->data() + at + 4, pool.at(p.name));
    Put16(body->data() + at + 6, std::uint16_t(p.data.size()));
    body->insert(body->end(), p.data.begin(), p.data.end());
  }
  return Status::Ok();
}
}  // namespace

Status EncodePropertyBlob(const PropertyBlob& blob, Bytes* out) {
  std::map<std::string, std::uint16_t> pool;
  Bytes names;
  auto add = [&](const ObjectProperties& o) {
    for (const Property& p : o.properties)
      if (pool.emplace(p.name, std::uint16_t(pool.size())).second) PutName(p.name, &names);
  };
  add(blob.table);
  for (const ObjectProperties& c : blob.columns) add(c);
  out->assign({'M', 'R', '2', 0});
  PutChunk(kChunkNames, names, out);
  Bytes body;
  JET_RETURN_IF_ERROR(PutObject(blob.table, pool, &body));
  PutChunk(kChunkTable, body, out);
  for (const ObjectProperties& c : blob.columns) {
    body.clear();
    JET_RETURN_IF_ERROR(PutObject(c, pool, &body));
    PutChunk(kChunkColumn, body, out);
  }
  return Status::Ok();
}

Property TextProperty(const std::string& name, const std::string& utf8) {
  Property p;
  p.name = name;
  p.type = ColumnType::kMemo;
  p.flag = 1;
  (void)Utf8ToUtf16(utf8, &p.data);
  return p;
}

Property FlagProperty(const std::string& name, bool value) {
  Property p;
  p.name = name;
  p.type = ColumnType::kBoolean;
  p.flag = 1;
  p.data = {std::uint8_t(value ? 1 : 0)};
  return p;
}

}  // namespace jet
