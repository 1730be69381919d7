// The properties Access keeps for a table and its columns: the LvProp blob
// of the table's catalog row (MSysObjects).  See doc/jet-format.md,
// "Properties".
//
// A blob is "MR2\0" (Jet 4) or "KKD\0" (Jet 3), then chunks, each
//   4 length (the chunk's own six header bytes included)  2 chunk type
// Type 0x0080 is the pool of property names (2-byte byte length, UTF-16LE
// for Jet 4); types 0x0000 (the table) and 0x0001 (a column) hold one
// object each: a 4-byte length of the name record, which is itself a 2-byte
// byte length and the object's name ("" for the table), then properties:
//   2 length of this entry  1 flag (1 for properties the engine keeps)
//   1 data type (as ColumnType)  2 index into the name pool  2 data length
//   data (texts UTF-16LE in Jet 4)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/base/value.h"

namespace jet {

struct Property {
  std::string name;   // UTF-8, as Access spells it ("DefaultValue")
  ColumnType type = ColumnType::kText;
  std::uint8_t flag = 0;
  Bytes data;          // as stored
};

struct ObjectProperties {
  std::string object;  // column name; "" for the table
  std::vector<Property> properties;
  // By name, ignoring ASCII case; null if absent.
  const Property* Find(const std::string& name) const;
};

struct PropertyBlob {
  ObjectProperties table;
  std::vector<ObjectProperties> columns;
  // Of the column of that name (ASCII case ignored); null if it has none.
  const ObjectProperties* Column(const std::string& name) const;
};

// Text of a text or memo property (UTF-8); a Yes/No property as "True" or
// "False"; numbers in decimal.  Other types give InvalidArgument.
Status PropertyText(const Property& property, int jet_version, std::string* text);
// A Yes/No property's value: InvalidArgument unless it is one.
Status PropertyFlag(const Property& property, bool* value);

Status ParsePropertyBlob(const std::uint8_t* data, std::size_t size, PropertyBlob* blob);
// Jet 4 blob of `blob`, properties in the order given, each one's data as
// given (texts must be UTF-16LE already: a Jet 3 blob's are not).
Status EncodePropertyBlob(const PropertyBlob& blob, Bytes* out);

// A text property with the engine's flag (how Access stores DefaultValue,
// ValidationRule, ValidationText).
Property TextProperty(const std::string& name, const std::string& utf8);
Property FlagProperty(const std::string& name, bool value);

}  // namespace jet
