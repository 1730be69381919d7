#include "jet/format/codec.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace jet {
namespace {

constexpr std::uint32_t kIllFormed = 0xFFFFFFFF;

// The code point at s[*i]; advances *i past it, or by one byte when the
// sequence there is ill-formed (overlong, a surrogate, beyond U+10FFFF, cut
// short), which gives kIllFormed.
std::uint32_t NextUtf8(std::string_view s, std::size_t* i) {
  const auto b = std::uint8_t(s[*i]);
  const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || *i + std::size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
    ++*i;
    return kIllFormed;
  }
  std::uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= extra; ++k) {
    const auto c = std::uint8_t(s[*i + k]);
    if ((c & 0xC0) != 0x80) {
      ++*i;
      return kIllFormed;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*i;
    return kIllFormed;
  }
  *i += 1 + extra;
  return cp;
}

std::uint32_t NextFromUtf8(std::string_view s, std::size_t* i) {
  const std::uint32_t cp = NextUtf8(s, i);
  return cp == kIllFormed ? 0xFFFD : cp;
}

// Decodes UTF-8 into code points; false on a malformed sequence.
bool DecodeUtf8(const std::string& s, std::vector<std::uint32_t>* cps) {
  for (std::size_t i = 0; i < s.size();) {
    const std::uint32_t cp = NextUtf8(s, &i);
    if (cp == kIllFormed) return false;
    cps->push_back(cp);
  }
  return true;
}

// Windows-1252 bytes 0x80..0x9F; the rest of the page is Latin-1.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Writes `cp` as UTF-8 at `p`; returns the byte after it.
char* PutUtf8(std::uint32_t cp, char* p) {
  if (cp < 0x80) {
    *p++ = char(cp);
  } else if (cp < 0x800) {
    *p++ = char(0xC0 | (cp >> 6));
    *p++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = char(0xE0 | (cp >> 12));
    *p++ = char(0x80 | ((cp >> 6) & 0x3F));
    *p++ = char(0x80 | (cp & 0x3F));
  } else {
    *p++ = char(0xF0 | (cp >> 18));
    *p++ = char(0x80 | ((cp >> 12) & 0x3F));
    *p++ = char(0x80 | ((cp >> 6) & 0x3F));
    *p++ = char(0x80 | (cp & 0x3F));
  }
  return p;
}

constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The UTF-8 length of Utf8FromUtf16's result.
std::size_t Utf8Length(std::u16string_view units) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < units.size();) {
    const std::uint32_t cp = NextFromUtf16(units, &i);
    n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return n;
}

// Copies UTF-16LE bytes as units (all our targets are little-endian hosts,
// but the bytes need not be aligned).
void CopyUtf16Units(const std::uint8_t* data, std::size_t units, char16_t* out) {
  if (units == 0) return;  // an empty text may come with null pointers
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, data, units * 2);
  } else {
    for (std::size_t i = 0; i < units; ++i) out[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  }
}

// Widens the bytes of a one-byte run to the units they stand for (U+0000 to
// U+00FF).
void WidenBytes(const std::uint8_t* bytes, std::size_t count, char16_t* units) {
  for (std::size_t i = 0; i < count; ++i) units[i] = bytes[i];
}

// Calls run(compressed, begin, end) for each run of a compressed text's
// body (after FF FE), in order; two-byte runs hold whole units only.
template <typename Run>
void ForEachCompressedRun(const std::uint8_t* data, std::size_t size, Run run) {
  bool compressed = true;
  std::size_t i = 2;
  while (i < size) {
    if (data[i] == 0x00) {
      compressed = !compressed;
      ++i;
      continue;
    }
    std::size_t end = i;
    if (compressed) {
      const void* mark = std::memchr(data + i, 0x00, size - i);
      end = mark ? std::size_t(static_cast<const std::uint8_t*>(mark) - data) : size;
    } else {
      // Two-byte units up to the next unit whose first byte is 00 (a switch);
      // a lone trailing byte is not a character.
      while (end + 1 < size && data[end] != 0x00) end += 2;
    }
    run(compressed, i, end);
    if (!compressed && end + 1 == size && data[end] != 0x00) break;
    i = end;
  }
}

}  // namespace

std::uint32_t NextFromUtf16(std::u16string_view units, std::size_t* i) {
  const char16_t u = units[(*i)++];
  if (IsHighSurrogate(u) && *i < units.size() && IsLowSurrogate(units[*i])) {
    return 0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (units[(*i)++] - 0xDC00);
  }
  return (IsHighSurrogate(u) || IsLowSurrogate(u)) ? 0xFFFD : u;
}

void AppendUtf16(std::uint32_t cp, std::u16string* out) {
  if (cp >= 0x10000) {
    out->push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
    out->push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    out->push_back(char16_t(cp));
  }
}

void AppendUtf8(std::uint32_t cp, std::string* out) {
  char bytes[4];
  out->append(bytes, PutUtf8(cp, bytes));
}

// Texts are measured first and written into a string of exactly their
// length: no per-character growth and no slack kept in the value.
std::string Utf8FromUtf16(std::u16string_view units) {
  std::string out(Utf8Length(units), '\0');
  char* p = out.data();
  for (std::size_t i = 0; i < units.size();) p = PutUtf8(NextFromUtf16(units, &i), p);
  return out;
}

std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size) {
  std::u16string units(size / 2, u'\0');
  CopyUtf16Units(data, units.size(), units.data());
  return Utf8FromUtf16(units);
}

std::u16string Utf16FromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) AppendUtf16(NextFromUtf8(utf8, &i), &out);
  return out;
}

// One pass into room for the longest result: a byte of UTF-8 never gives
// more than two bytes of UTF-16 (four bytes give a surrogate pair).
Status CountUtf16Units(std::string_view utf8, std::size_t* units) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    if (std::uint8_t(utf8[i]) < 0x80) {
      ++count;
      ++i;
      continue;
    }
    const std::uint32_t cp = NextUtf8(utf8, &i);
    if (cp == kIllFormed) return Status::InvalidArgument("text is not valid UTF-8");
    count += cp < 0x10000 ? 1 : 2;
  }
  *units = count;
  return Status::Ok();
}

Status Utf8ToUtf16(const std::string& utf8, std::vector<std::uint8_t>* out) {
  out->resize(utf8.size() * 2);
  std::uint8_t* p = out->data();
  auto put = [&p](std::uint32_t unit) {
    *p++ = std::uint8_t(unit & 0xFF);
    *p++ = std::uint8_t(unit >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = std::uint8_t(utf8[i]);
    if (b < 0x80) {
      put(b);
      ++i;
      continue;
    }
    const std::uint32_t cp = NextUtf8(utf8, &i);
    if (cp == kIllFormed) {
      out->clear();
      return Status::InvalidArgument("text is not valid UTF-8");
    }
    if (cp < 0x10000) {
      put(cp);
    } else {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  out->resize(static_cast<std::size_t>(p - out->data()));
  return Status::Ok();
}

std::size_t DecodeJet4TextUtf16(const std::uint8_t* data, std::size_t size, char16_t* out) {
  if (!IsCompressedJet4Text(data, size)) {
    CopyUtf16Units(data, size / 2, out);
    return size / 2;
  }
  char16_t* p = out;
  ForEachCompressedRun(data, size, [&](bool compressed, std::size_t begin, std::size_t end) {
    if (compressed) {
      WidenBytes(data + begin, end - begin, p);
      p += end - begin;
    } else {
      CopyUtf16Units(data + begin, (end - begin) / 2, p);
      p += (end - begin) / 2;
    }
  });
  return std::size_t(p - out);
}

std::string DecodeJet4Text(const std::uint8_t* data, std::size_t size) {
  std::u16string units(size, u'\0');
  units.resize(DecodeJet4TextUtf16(data, size, units.data()));
  return Utf8FromUtf16(units);
}

Status EncodeJet4Text(const std::string& utf8, bool compress, std::vector<std::uint8_t>* out) {
  std::vector<std::uint8_t> utf16;
  JET_RETURN_IF_ERROR(Utf8ToUtf16(utf8, &utf16));
  // Compress only when every character fits one byte: a single run needs no
  // mode switches, which every reader handles.
  bool one_byte = compress && !utf16.empty();
  for (std::size_t i = 0; one_byte && i < utf16.size(); i += 2) {
    one_byte = utf16[i + 1] == 0 && utf16[i] != 0;
  }
  if (one_byte) {
    out->assign({0xFF, 0xFE});
    for (std::size_t i = 0; i < utf16.size(); i += 2) out->push_back(utf16[i]);
  } else if (utf16.size() >= 2 && utf16[0] == 0xFF && utf16[1] == 0xFE) {
    // U+FEFF first would read as the compression mark: switch straight to
    // two-byte mode inside a compressed value instead.
    out->assign({0xFF, 0xFE, 0x00});
    out->insert(out->end(), utf16.begin(), utf16.end());
  } else {
    *out = std::move(utf16);
  }
  return Status::Ok();
}

Status DecodeCodePage(const std::uint8_t* data, std::size_t size, std::uint16_t code_page,
                      std::string* utf8) {
  std::u16string units(size, u'\0');
  JET_RETURN_IF_ERROR(DecodeCodePageUtf16(data, size, code_page, units.data()));
  *utf8 = Utf8FromUtf16(units);
  return Status::Ok();
}

Status DecodeCodePageUtf16(const std::uint8_t* data, std::size_t size, std::uint16_t code_page,
                           char16_t* out) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      out[i] = b;
    } else if (code_page == 1252 || code_page == 0) {
      out[i] = char16_t(b < 0xA0 ? kCp1252High[b - 0x80] : b);
    } else {
      return Status::NotSupported("text in code page " + std::to_string(code_page) + " is not supported");
    }
  }
  return Status::Ok();
}

Status EncodeCodePage(const std::string& utf8, std::uint16_t code_page,
                      std::vector<std::uint8_t>* out) {
  std::vector<std::uint32_t> cps;
  if (!DecodeUtf8(utf8, &cps)) return Status::InvalidArgument("text is not valid UTF-8");
  out->clear();
  for (std::uint32_t cp : cps) {
    if (cp < 0x80 || ((code_page == 1252 || code_page == 0) && cp >= 0xA0 && cp <= 0xFF)) {
      out->push_back(std::uint8_t(cp));
      continue;
    }
    bool found = false;
    if (code_page == 1252 || code_page == 0) {
      for (std::size_t k = 0; k < kCp1252High.size(); ++k) {
        if (kCp1252High[k] == cp && cp != 0xFFFD) {
          out->push_back(std::uint8_t(0x80 + k));
          found = true;
          break;
        }
      }
    }
    if (!found) {
      return Status::InvalidArgument("character U+" + std::to_string(cp) +
                                     " has no place in code page " + std::to_string(code_page));
    }
  }
  return Status::Ok();
}

void Rc4(const std::uint8_t* key, std::size_t key_size, std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = std::uint8_t(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = std::uint8_t(j + s[i] + key[i % key_size]);
    std::swap(s[i], s[j]);
  }
  std::uint8_t a = 0, b = 0;
  for (std::size_t n = 0; n < size; ++n) {
    a = std::uint8_t(a + 1);
    b = std::uint8_t(b + s[a]);
    std::swap(s[a], s[b]);
    data[n] ^= s[std::uint8_t(s[a] + s[b])];
  }
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace jet
