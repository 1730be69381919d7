// Text and cipher codecs of the file format: UTF-16LE as Jet 4 stores text
// (optionally "Unicode compressed"), the 8-bit code page of Jet 3 texts, and
// RC4, which masks the definition page and encodes the pages of encoded
// databases.  See doc/jet-format.md, "Texts".
//
// Every function is pure; malformed input from a file is reported, never
// trusted (an unpaired surrogate becomes U+FFFD).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/base/status.h"

namespace jet {

// UTF-16LE bytes (an odd trailing byte is ignored) to UTF-8.
std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size);
// UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view units);
// UTF-8 to UTF-16 units; an ill-formed sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view utf8);

// Appends one code point's UTF-8 bytes.
void AppendUtf8(std::uint32_t cp, std::string* out);
// Appends one code point's UTF-16 units (a surrogate pair above U+FFFF).
void AppendUtf16(std::uint32_t cp, std::u16string* out);
// The code point at units[*i]; advances *i past it.  An unpaired surrogate
// is U+FFFD.
std::uint32_t NextFromUtf16(std::u16string_view units, std::size_t* i);
// How many UTF-16 units a UTF-8 text takes; InvalidArgument on malformed UTF-8.
Status CountUtf16Units(std::string_view utf8, std::size_t* units);
// UTF-8 to UTF-16LE bytes; InvalidArgument on malformed UTF-8.
Status Utf8ToUtf16(const std::string& utf8, std::vector<std::uint8_t>* out);

// A Jet 4 text value: UTF-16LE, or, when it starts with FF FE, compressed:
// runs of one byte per character (high byte 0) and runs of UTF-16, each
// 00 byte switching between them.  Starts in one-byte mode.
std::string DecodeJet4Text(const std::uint8_t* data, std::size_t size);
// The same as UTF-16 units written at `out`, which REQUIRES room for `size`
// units (no text has more units than bytes); returns how many were written.
std::size_t DecodeJet4TextUtf16(const std::uint8_t* data, std::size_t size, char16_t* out);
// Whether a Jet 4 text is stored compressed (begins 0xFF 0xFE); if not, its
// bytes are its UTF-16LE units.
inline bool IsCompressedJet4Text(const std::uint8_t* data, std::size_t size) {
  return size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
}
// Encodes for storage; compresses when `compress` and it is shorter.
Status EncodeJet4Text(const std::string& utf8, bool compress, std::vector<std::uint8_t>* out);

// Jet 3 texts are bytes of the database's Windows code page.  1252 (and
// ASCII) are known; other code pages pass ASCII and refuse other bytes.
Status DecodeCodePage(const std::uint8_t* data, std::size_t size, std::uint16_t code_page,
                      std::string* utf8);
// The same as `size` UTF-16 units written at `out`.
Status DecodeCodePageUtf16(const std::uint8_t* data, std::size_t size, std::uint16_t code_page,
                           char16_t* out);
Status EncodeCodePage(const std::string& utf8, std::uint16_t code_page,
                      std::vector<std::uint8_t>* out);

// RC4 keystream XORed over data in place.
void Rc4(const std::uint8_t* key, std::size_t key_size, std::uint8_t* data, std::size_t size);

// ASCII case-insensitive equality, as Jet compares object names.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace jet
