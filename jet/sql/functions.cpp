#include "jet/sql/functions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "jet/format/codec.h"
#include "jet/sql/collation.h"
#include "jet/sql/value_text.h"

namespace jet::sql {
namespace {

Status NullUse() { return Status::InvalidArgument("invalid use of Null"); }
Status BadArgument() { return Status::InvalidArgument("invalid procedure call or argument"); }
Status TypeMismatch() { return Status::InvalidArgument("data type mismatch"); }
Status Overflow() { return Status::InvalidArgument("overflow"); }

struct Entry {
  std::string_view name;
  FunctionInfo info;
};
constexpr Entry kFunctions[] = {
    {"Len", {FunctionId::kLen, 1, 1}},          {"Left", {FunctionId::kLeft, 2, 2}},
    {"Right", {FunctionId::kRight, 2, 2}},      {"Mid", {FunctionId::kMid, 2, 3}},
    {"UCase", {FunctionId::kUCase, 1, 1}},      {"LCase", {FunctionId::kLCase, 1, 1}},
    {"Trim", {FunctionId::kTrim, 1, 1}},        {"LTrim", {FunctionId::kLTrim, 1, 1}},
    {"RTrim", {FunctionId::kRTrim, 1, 1}},      {"InStr", {FunctionId::kInStr, 2, 4}},
    {"Space", {FunctionId::kSpace, 1, 1}},      {"Format", {FunctionId::kFormat, 1, 2}},
    {"Now", {FunctionId::kNow, 0, 0}},          {"Date", {FunctionId::kDate, 0, 0}},
    {"Time", {FunctionId::kTime, 0, 0}},        {"Year", {FunctionId::kYear, 1, 1}},
    {"Month", {FunctionId::kMonth, 1, 1}},      {"Day", {FunctionId::kDay, 1, 1}},
    {"Hour", {FunctionId::kHour, 1, 1}},        {"Minute", {FunctionId::kMinute, 1, 1}},
    {"Second", {FunctionId::kSecond, 1, 1}},    {"Weekday", {FunctionId::kWeekday, 1, 2}},
    {"DateAdd", {FunctionId::kDateAdd, 3, 3}},  {"DateDiff", {FunctionId::kDateDiff, 3, 4}},
    {"DateSerial", {FunctionId::kDateSerial, 3, 3}},
    {"IIf", {FunctionId::kIIf, 3, 3}},          {"Nz", {FunctionId::kNz, 1, 2}},
    {"IsNull", {FunctionId::kIsNull, 1, 1}},    {"CStr", {FunctionId::kCStr, 1, 1}},
    {"CLng", {FunctionId::kCLng, 1, 1}},        {"CInt", {FunctionId::kCInt, 1, 1}},
    {"CDbl", {FunctionId::kCDbl, 1, 1}},        {"CCur", {FunctionId::kCCur, 1, 1}},
    {"CDate", {FunctionId::kCDate, 1, 1}},      {"CBool", {FunctionId::kCBool, 1, 1}},
    {"Val", {FunctionId::kVal, 1, 1}},          {"Abs", {FunctionId::kAbs, 1, 1}},
    {"Int", {FunctionId::kInt, 1, 1}},          {"Fix", {FunctionId::kFix, 1, 1}},
    {"Round", {FunctionId::kRound, 1, 2}},      {"Sgn", {FunctionId::kSgn, 1, 1}},
    {"Sqr", {FunctionId::kSqr, 1, 1}},
};

Status ToNumber(const Value& v, double* out) {
  switch (v.index()) {
    case 0: return NullUse();
    case 1: *out = std::get<bool>(v) ? -1 : 0; return Status::Ok();
    case 2: *out = static_cast<double>(std::get<std::int64_t>(v)); return Status::Ok();
    case 3: *out = std::get<double>(v); return Status::Ok();
    case 4: *out = std::get<Currency>(v).scaled / 10000.0; return Status::Ok();
    case 5: *out = std::get<DateTime>(v).days; return Status::Ok();
    case 6: return NumberFromText(std::get<std::string>(v), out) ? Status::Ok() : TypeMismatch();
    case 9: *out = static_cast<double>(DecimalNumber(std::get<Decimal>(v))); return Status::Ok();
    default: return TypeMismatch();
  }
}

// A whole number as Jet takes a count or a position: rounded half to even.
Status ToWhole(const Value& v, long long* out) {
  double d;
  JET_RETURN_IF_ERROR(ToNumber(v, &d));
  d = std::nearbyint(d);
  if (!(std::fabs(d) < 9e15)) return Overflow();
  *out = static_cast<long long>(d);
  return Status::Ok();
}

Status ToDate(const Value& v, double* days) {
  if (IsNull(v)) return NullUse();
  if (auto* d = std::get_if<DateTime>(&v)) {
    *days = d->days;
    return Status::Ok();
  }
  if (auto* s = std::get_if<std::string>(&v)) {
    DateTime date;
    if (ParseDateTimeText(*s, &date)) {
      *days = date.days;
      return Status::Ok();
    }
  }
  return ToNumber(v, days);
}

// Dates before 1899-12-30 keep the time of day as the fraction's magnitude;
// on this line a later moment is always a larger number.
double LinearDays(double days) {
  const double whole = std::trunc(days);
  return whole + std::fabs(days - whole);
}
double StoredDays(double linear) {
  const double whole = std::floor(linear);
  const double fraction = linear - whole;
  return whole >= 0 ? whole + fraction : whole - fraction;
}

long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

Status Parts(const Value& v, DateParts* parts) {
  double days;
  JET_RETURN_IF_ERROR(ToDate(v, &days));
  if (!SplitDateTime(days, parts)) return BadArgument();
  return Status::Ok();
}

Status MakeDate(long long year, long long month, double day_offset, double time_fraction, Value* out) {
  year += FloorDiv(month - 1, 12);
  month = month - 1 - FloorDiv(month - 1, 12) * 12 + 1;
  if (year < 100 || year > 9999) return BadArgument();
  const double linear = static_cast<double>(DaysFromCivil(static_cast<int>(year), static_cast<unsigned>(month), 1)) +
                        day_offset + time_fraction;
  *out = DateTime{StoredDays(linear)};
  return Status::Ok();
}

int DaysInMonth(int year, int month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kLengths[month - 1];
}

std::string Lower(const std::string& s) {
  std::string out;
  for (char32_t c : DecodeUtf8(s)) AppendUtf8(FoldCase(c), &out);
  return out;
}

char32_t UpperCase(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    for (char32_t upper : {c - 1, c + 1})
      if (upper != c && FoldCase(upper) == c && FoldCase(c) == c) return upper;
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

std::string Upper(const std::string& s) {
  std::string out;
  for (char32_t c : DecodeUtf8(s)) AppendUtf8(UpperCase(c), &out);
  return out;
}

std::string Trimmed(const std::string& s, bool left, bool right) {
  std::size_t begin = 0, end = s.size();
  if (left) while (begin < end && s[begin] == ' ') ++begin;
  if (right) while (end > begin && s[end - 1] == ' ') --end;
  return s.substr(begin, end - begin);
}

std::string DateText(double days) {
  DateParts p;
  if (!SplitDateTime(days, &p)) return "";
  char buffer[64];
  const bool has_date = std::trunc(days) != 0;
  const bool has_time = p.hour != 0 || p.minute != 0 || p.second != 0;
  std::string out;
  if (has_date) {
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d", p.month, p.day, p.year);
    out = buffer;
  }
  if (has_time || !has_date) {
    const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d %s", hour12, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

std::string NumberText(double d, int digits) {
  if (d == 0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, d);
  return buffer;
}

// The value of the longest number at the start of `text`, spaces ignored
// anywhere, as Val reads it.
double ValOf(const std::string& text) {
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
  std::size_t i = 0;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) ++i;
  const std::size_t digits_start = i;
  while (i < compact.size() && std::isdigit(static_cast<unsigned char>(compact[i]))) ++i;
  if (i < compact.size() && compact[i] == '.') {
    ++i;
    while (i < compact.size() && std::isdigit(static_cast<unsigned char>(compact[i]))) ++i;
  }
  if (i == digits_start || (i == digits_start + 1 && compact[digits_start] == '.')) return 0;
  std::size_t end = i;
  if (i < compact.size() && (compact[i] == 'E' || compact[i] == 'e' || compact[i] == 'D' || compact[i] == 'd')) {
    std::size_t j = i + 1;
    if (j < compact.size() && (compact[j] == '+' || compact[j] == '-')) ++j;
    if (j < compact.size() && std::isdigit(static_cast<unsigned char>(compact[j]))) {
      while (j < compact.size() && std::isdigit(static_cast<unsigned char>(compact[j]))) ++j;
      compact[i] = 'E';
      end = j;
    }
  }
  double value = 0;
  const char* begin = compact.data() + (compact[0] == '+' ? 1 : 0);
  std::from_chars(begin, compact.data() + end, value);
  return value;
}

// Whole-number results keep their integer type, others become Double.
Value SameKind(const Value& original, double d) {
  if (std::holds_alternative<std::int64_t>(original) || std::holds_alternative<bool>(original))
    return static_cast<std::int64_t>(d);
  if (std::holds_alternative<Currency>(original)) return Currency{std::llround(d * 10000)};
  return d;
}

std::u16string Units(const Value& v) { return Utf16FromUtf8(TextOfValue(v)); }

Status Substring(FunctionId id, const std::vector<Value>& args, Value* out) {
  if (IsNull(args[0])) {
    if (args.size() > 1 && IsNull(args[1])) return NullUse();
    *out = std::monostate{};
    return Status::Ok();
  }
  const std::u16string s = Units(args[0]);
  long long a = 0, b = 0;
  JET_RETURN_IF_ERROR(ToWhole(args[1], &a));
  const long long size = static_cast<long long>(s.size());
  std::u16string part;
  if (id == FunctionId::kLeft || id == FunctionId::kRight) {
    if (a < 0) return BadArgument();
    const long long n = std::min(a, size);
    part = id == FunctionId::kLeft ? s.substr(0, n) : s.substr(size - n);
  } else {  // Mid
    if (a < 1) return BadArgument();
    b = size;
    if (args.size() == 3) {
      JET_RETURN_IF_ERROR(ToWhole(args[2], &b));
      if (b < 0) return BadArgument();
    }
    if (a <= size) part = s.substr(a - 1, std::min(b, size - a + 1));
  }
  *out = Utf8FromUtf16(part);
  return Status::Ok();
}

Status InStr(const std::vector<Value>& args, Value* out) {
  std::size_t first = 0;
  long long start = 1;
  if (args.size() >= 3) {
    JET_RETURN_IF_ERROR(ToWhole(args[0], &start));
    if (start < 1) return BadArgument();
    first = 1;
  }
  bool binary = false;
  if (args.size() == 4) {
    long long compare;
    JET_RETURN_IF_ERROR(ToWhole(args[3], &compare));
    binary = compare == 0;
  }
  if (IsNull(args[first]) || IsNull(args[first + 1])) {
    *out = std::monostate{};
    return Status::Ok();
  }
  const std::u16string haystack = Units(args[first]), needle = Units(args[first + 1]);
  if (needle.empty() || start > static_cast<long long>(haystack.size())) {
    *out = std::int64_t{needle.empty() ? start : 0};
    return Status::Ok();
  }
  // A text comparison takes characters as the sort order does (collation.h).
  const std::size_t at = binary ? haystack.find(needle, start - 1) : FindText(haystack, needle, start - 1);
  *out = std::int64_t{at == std::u16string::npos ? 0 : static_cast<std::int64_t>(at) + 1};
  return Status::Ok();
}

// The interval names of DateAdd and DateDiff.
enum class Interval { kYear, kQuarter, kMonth, kDay, kWeekday, kWeek, kHour, kMinute, kSecond };

Status ParseInterval(const Value& v, Interval* interval) {
  if (IsNull(v)) return NullUse();
  const std::string* s = std::get_if<std::string>(&v);
  if (!s) return BadArgument();
  const std::string name = Lower(*s);
  static constexpr std::pair<std::string_view, Interval> kNames[] = {
      {"yyyy", Interval::kYear}, {"q", Interval::kQuarter}, {"m", Interval::kMonth},
      {"y", Interval::kDay},     {"d", Interval::kDay},     {"w", Interval::kWeekday},
      {"ww", Interval::kWeek},   {"h", Interval::kHour},    {"n", Interval::kMinute},
      {"s", Interval::kSecond}};
  for (const auto& [text, value] : kNames)
    if (name == text) {
      *interval = value;
      return Status::Ok();
    }
  return BadArgument();
}

Status DateAdd(const std::vector<Value>& args, Value* out) {
  Interval interval = Interval::kDay;
  JET_RETURN_IF_ERROR(ParseInterval(args[0], &interval));
  if (IsNull(args[1]) || IsNull(args[2])) {
    *out = std::monostate{};
    return Status::Ok();
  }
  long long n;
  JET_RETURN_IF_ERROR(ToWhole(args[1], &n));
  double days;
  JET_RETURN_IF_ERROR(ToDate(args[2], &days));
  const double linear = LinearDays(days);
  if (interval == Interval::kYear || interval == Interval::kQuarter || interval == Interval::kMonth) {
    DateParts p;
    if (!SplitDateTime(days, &p)) return BadArgument();
    const long long months = n * (interval == Interval::kYear ? 12 : interval == Interval::kQuarter ? 3 : 1);
    const long long total = p.year * 12LL + (p.month - 1) + months;
    const long long year = FloorDiv(total, 12);
    const int month = static_cast<int>(total - year * 12 + 1);
    if (year < 100 || year > 9999) return BadArgument();
    const int day = std::min(p.day, DaysInMonth(static_cast<int>(year), month));
    return MakeDate(year, month, day - 1, linear - std::floor(linear), out);
  }
  double seconds = 0;
  switch (interval) {
    case Interval::kDay: case Interval::kWeekday: seconds = 86400.0 * n; break;
    case Interval::kWeek: seconds = 7 * 86400.0 * n; break;
    case Interval::kHour: seconds = 3600.0 * n; break;
    case Interval::kMinute: seconds = 60.0 * n; break;
    default: seconds = static_cast<double>(n); break;
  }
  const double result = linear + seconds / 86400.0;
  DateParts check;
  if (!SplitDateTime(StoredDays(result), &check) || check.year < 100 || check.year > 9999) return BadArgument();
  *out = DateTime{StoredDays(result)};
  return Status::Ok();
}

Status DateDiff(const std::vector<Value>& args, Value* out) {
  Interval interval = Interval::kDay;
  JET_RETURN_IF_ERROR(ParseInterval(args[0], &interval));
  long long first_day = 1;  // Sunday
  if (args.size() == 4 && !IsNull(args[3])) {
    JET_RETURN_IF_ERROR(ToWhole(args[3], &first_day));
    if (first_day < 0 || first_day > 7) return BadArgument();
    if (first_day == 0) first_day = 1;
  }
  if (IsNull(args[1]) || IsNull(args[2])) {
    *out = std::monostate{};
    return Status::Ok();
  }
  double d1, d2;
  JET_RETURN_IF_ERROR(ToDate(args[1], &d1));
  JET_RETURN_IF_ERROR(ToDate(args[2], &d2));
  DateParts p1, p2;
  if (!SplitDateTime(d1, &p1) || !SplitDateTime(d2, &p2)) return BadArgument();
  const double l1 = LinearDays(d1), l2 = LinearDays(d2);
  const long long s1 = std::llround(l1 * 86400), s2 = std::llround(l2 * 86400);
  const long long day1 = FloorDiv(s1, 86400), day2 = FloorDiv(s2, 86400);
  long long diff = 0;
  switch (interval) {
    case Interval::kYear: diff = p2.year - p1.year; break;
    case Interval::kQuarter: diff = (p2.year * 4LL + (p2.month - 1) / 3) - (p1.year * 4LL + (p1.month - 1) / 3); break;
    case Interval::kMonth: diff = (p2.year * 12LL + p2.month) - (p1.year * 12LL + p1.month); break;
    case Interval::kDay: diff = day2 - day1; break;
    case Interval::kWeekday: diff = (day2 - day1) / 7; break;
    case Interval::kWeek: {
      // Day 1 (1899-12-31) is a Sunday; weeks start on `first_day`.
      const long long shift = first_day;  // Sunday 1 -> day 1
      diff = FloorDiv(day2 - shift, 7) - FloorDiv(day1 - shift, 7);
      break;
    }
    case Interval::kHour: diff = FloorDiv(s2, 3600) - FloorDiv(s1, 3600); break;
    case Interval::kMinute: diff = FloorDiv(s2, 60) - FloorDiv(s1, 60); break;
    case Interval::kSecond: diff = s2 - s1; break;
  }
  *out = std::int64_t{diff};
  return Status::Ok();
}

Status ToLongChecked(const Value& v, long long low, long long high, Value* out) {
  if (IsNull(v)) return NullUse();
  double d;
  JET_RETURN_IF_ERROR(ToNumber(v, &d));
  d = std::nearbyint(d);
  if (!(d >= low && d <= high)) return Overflow();
  *out = static_cast<std::int64_t>(d);
  return Status::Ok();
}

// ---- Format --------------------------------------------------------------

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

int WeekdayIndex(double days) {  // 0 = Sunday
  const long long day = static_cast<long long>(std::floor(LinearDays(days)));
  return static_cast<int>(((day + 6) % 7 + 7) % 7);
}

bool StartsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

// A custom date format: d dd ddd dddd m mm mmm mmmm (minutes after h) yy
// yyyy q h hh n nn s ss AM/PM am/pm A/P a/p, "text" and \c as they are.
Status FormatDate(double days, std::string_view format, std::string* out) {
  DateParts p;
  if (!SplitDateTime(days, &p)) return BadArgument();
  const bool twelve_hour = (format.find("AM/PM") != std::string_view::npos || format.find("am/pm") != std::string_view::npos ||
                            format.find("A/P") != std::string_view::npos || format.find("a/p") != std::string_view::npos);
  char buffer[16];
  bool after_hour = false;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    std::size_t run = 1;
    while (i + run < format.size() && std::tolower(static_cast<unsigned char>(format[i + run])) ==
                                          std::tolower(static_cast<unsigned char>(c)))
      ++run;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '"') {
      const std::size_t close = format.find('"', i + 1);
      if (close == std::string_view::npos) return BadArgument();
      out->append(format.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (c == '\\' && i + 1 < format.size()) {
      out->push_back(format[i + 1]);
      i += 2;
      continue;
    }
    if (StartsWithIgnoringCase(format, i, "am/pm")) {
      const bool upper = format[i] == 'A';
      *out += p.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (StartsWithIgnoringCase(format, i, "a/p")) {
      const bool upper = format[i] == 'A';
      *out += p.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
      i += 3;
      continue;
    }
    if (lower == 'd') {
      run = std::min<std::size_t>(run, 4);
      if (run == 1) *out += std::to_string(p.day);
      else if (run == 2) std::snprintf(buffer, sizeof buffer, "%02d", p.day), *out += buffer;
      else if (run == 3) out->append(kDayNames[WeekdayIndex(days)], 3);
      else *out += kDayNames[WeekdayIndex(days)];
    } else if (lower == 'y') {
      if (run >= 4) run = 4, *out += std::to_string(p.year);
      else if (run >= 2) run = 2, std::snprintf(buffer, sizeof buffer, "%02d", p.year % 100), *out += buffer;
      else {  // day of the year
        *out += std::to_string(DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(p.year, 1, 1) + 1);
      }
    } else if (lower == 'm' && !after_hour) {
      run = std::min<std::size_t>(run, 4);
      if (run == 1) *out += std::to_string(p.month);
      else if (run == 2) std::snprintf(buffer, sizeof buffer, "%02d", p.month), *out += buffer;
      else if (run == 3) out->append(kMonthNames[p.month - 1], 3);
      else *out += kMonthNames[p.month - 1];
    } else if (lower == 'm' || lower == 'n') {
      run = std::min<std::size_t>(run, 2);
      std::snprintf(buffer, sizeof buffer, run == 2 ? "%02d" : "%d", p.minute);
      *out += buffer;
      after_hour = false;
    } else if (lower == 'h') {
      run = std::min<std::size_t>(run, 2);
      const int hour = twelve_hour ? (p.hour % 12 == 0 ? 12 : p.hour % 12) : p.hour;
      std::snprintf(buffer, sizeof buffer, run == 2 ? "%02d" : "%d", hour);
      *out += buffer;
      after_hour = true;
      i += run;
      continue;
    } else if (lower == 's') {
      run = std::min<std::size_t>(run, 2);
      std::snprintf(buffer, sizeof buffer, run == 2 ? "%02d" : "%d", p.second);
      *out += buffer;
    } else if (lower == 'q') {
      run = 1;
      *out += std::to_string((p.month - 1) / 3 + 1);
    } else {
      run = 1;
      out->push_back(c);
      i += 1;
      continue;
    }
    i += run;
    after_hour = false;
  }
  return Status::Ok();
}

// Digits of |value| rounded half away from zero to `decimals` places:
// integer part and fraction part.
void FixedDigits(double value, int decimals, std::string* whole, std::string* fraction) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value) + std::fabs(value) * 1e-15);
  std::string text = buffer;
  const std::size_t point = text.find('.');
  *whole = text.substr(0, point);
  *fraction = point == std::string::npos ? "" : text.substr(point + 1);
  if (*whole == "0") whole->clear();
}

std::string GroupThousands(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// One section of a custom number format: 0 # . , % and literals.
Status FormatNumberSection(double value, std::string_view section, bool show_sign, std::string* out) {
  std::string prefix, suffix;
  int whole_zeros = 0, fraction_zeros = 0, fraction_places = 0;
  bool seen_digit = false, seen_point = false, thousands = false, percent = false;
  bool after_digits = false;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    std::string literal;
    if (c == '0' || c == '#') {
      if (after_digits) return Status::NotSupported("format with digits in two places");
      seen_digit = true;
      if (seen_point) {
        ++fraction_places;
        if (c == '0') fraction_zeros = fraction_places;
      } else if (c == '0') {
        ++whole_zeros;
      }
      continue;
    }
    if (c == '.' && !seen_point) {
      seen_point = true;
      seen_digit = true;
      continue;
    }
    if (c == ',' && seen_digit && !seen_point) {
      thousands = true;
      continue;
    }
    if (c == '"') {
      const std::size_t close = section.find('"', i + 1);
      if (close == std::string_view::npos) return BadArgument();
      literal = std::string(section.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '\\' && i + 1 < section.size()) {
      literal = std::string(1, section[++i]);
    } else if (c == 'E' || c == 'e') {
      return Status::NotSupported("scientific custom formats are not supported");
    } else {
      if (c == '%') percent = true;
      literal = std::string(1, c);
    }
    if (seen_digit) {
      after_digits = true;
      suffix += literal;
    } else {
      prefix += literal;
    }
  }
  if (percent) value *= 100;
  std::string whole, fraction;
  FixedDigits(value, fraction_places, &whole, &fraction);
  while (static_cast<int>(fraction.size()) > fraction_zeros && !fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  while (static_cast<int>(whole.size()) < whole_zeros) whole.insert(whole.begin(), '0');
  if (thousands) whole = GroupThousands(whole);
  const bool zero = whole.find_first_not_of("0,") == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
  std::string number = whole;
  if (seen_point && (!fraction.empty() || fraction_zeros > 0)) number += "." + fraction;
  else if (seen_point && section.find('.') != std::string_view::npos && fraction_places > 0) number += ".";
  *out = (show_sign && value < 0 && !zero ? "-" : "") + prefix + number + suffix;
  return Status::Ok();
}

Status FormatNumber(double value, std::string_view format, std::string* out) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '"') quoted = !quoted;
    if (format[i] == ';' && !quoted) {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  if (value < 0 && sections.size() >= 2 && !sections[1].empty())
    return FormatNumberSection(-value, sections[1], false, out);
  if (value == 0 && sections.size() >= 3 && !sections[2].empty())
    return FormatNumberSection(value, sections[2], false, out);
  return FormatNumberSection(value, sections[0], true, out);
}

bool HasDateTokens(std::string_view format) {
  bool quoted = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (format[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (format[i] == '\\') {
      ++i;
      continue;
    }
    if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 'n' || c == 's' || c == 'q' || c == 'w') return true;
  }
  return false;
}

}  // namespace

bool FindFunction(const std::string& name, FunctionInfo* info) {
  for (const Entry& e : kFunctions)
    if (EqualsIgnoreCase(name, std::string(e.name))) {
      *info = e.info;
      return true;
    }
  return false;
}

ColumnType FunctionResultType(FunctionId id, const std::vector<ColumnType>& args) {
  switch (id) {
    case FunctionId::kLen: case FunctionId::kInStr: case FunctionId::kYear: case FunctionId::kMonth:
    case FunctionId::kDay: case FunctionId::kHour: case FunctionId::kMinute: case FunctionId::kSecond:
    case FunctionId::kWeekday: case FunctionId::kDateDiff: case FunctionId::kCLng: case FunctionId::kSgn:
      return ColumnType::kLong;
    case FunctionId::kCInt: return ColumnType::kInteger;
    case FunctionId::kNow: case FunctionId::kDate: case FunctionId::kTime: case FunctionId::kDateAdd:
    case FunctionId::kDateSerial: case FunctionId::kCDate:
      return ColumnType::kDateTime;
    case FunctionId::kCDbl: case FunctionId::kVal: case FunctionId::kSqr: return ColumnType::kDouble;
    case FunctionId::kCCur: return ColumnType::kCurrency;
    case FunctionId::kIsNull: case FunctionId::kCBool: return ColumnType::kBoolean;
    case FunctionId::kAbs: case FunctionId::kInt: case FunctionId::kFix: case FunctionId::kRound:
      return args.empty() ? ColumnType::kDouble : args[0];
    case FunctionId::kIIf: return args.size() == 3 && args[1] == args[2] ? args[1] : ColumnType::kText;
    case FunctionId::kNz: return args.size() == 2 && args[0] != args[1] ? ColumnType::kText : args[0];
    default: {
      for (ColumnType t : args)
        if (t == ColumnType::kMemo) return ColumnType::kMemo;
      return ColumnType::kText;
    }
  }
}

double LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  const long long days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                       static_cast<unsigned>(local.tm_mday));
  return static_cast<double>(days) + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

bool NumberFromText(std::string_view text, double* number) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(*number);
}

std::string TextOfValue(const Value& value) {
  switch (value.index()) {
    case 1: return std::get<bool>(value) ? "True" : "False";
    case 3: return NumberText(std::get<double>(value), 15);
    case 5: return DateText(std::get<DateTime>(value).days);
    case 6: return std::get<std::string>(value);
    default: return FormatValue(value);
  }
}

Status FormatWith(const Value& value, const std::string& format, std::string* out) {
  out->clear();
  const std::string name = Lower(format);
  const bool is_date = std::holds_alternative<DateTime>(value);
  if (format.empty()) {
    *out = TextOfValue(value);
    return Status::Ok();
  }
  // Named date formats.
  static constexpr std::pair<std::string_view, std::string_view> kDateFormats[] = {
      {"long date", "dddd, mmmm d, yyyy"}, {"medium date", "dd-mmm-yy"}, {"short date", "m/d/yyyy"},
      {"long time", "h:nn:ss AM/PM"},      {"medium time", "hh:nn AM/PM"}, {"short time", "hh:nn"}};
  for (const auto& [named, pattern] : kDateFormats) {
    if (name != named) continue;
    double days;
    if (!ToDate(value, &days).ok()) {
      *out = TextOfValue(value);
      return Status::Ok();
    }
    return FormatDate(days, pattern, out);
  }
  if (name == "general date") {
    double days;
    if (!ToDate(value, &days).ok()) {
      *out = TextOfValue(value);
      return Status::Ok();
    }
    *out = DateText(days);
    return Status::Ok();
  }
  double number = 0;
  const bool numeric = !is_date && ToNumber(value, &number).ok();
  if (name == "yes/no" || name == "true/false" || name == "on/off") {
    if (!numeric) {
      *out = TextOfValue(value);
      return Status::Ok();
    }
    const bool yes = number != 0;
    *out = name == "yes/no" ? (yes ? "Yes" : "No") : name == "true/false" ? (yes ? "True" : "False") : (yes ? "On" : "Off");
    return Status::Ok();
  }
  static constexpr std::pair<std::string_view, std::string_view> kNumberFormats[] = {
      {"fixed", "0.00"}, {"standard", "#,##0.00"}, {"percent", "0.00%"}, {"currency", "$#,##0.00;($#,##0.00)"}};
  for (const auto& [named, pattern] : kNumberFormats) {
    if (name != named) continue;
    if (!numeric) {
      *out = TextOfValue(value);
      return Status::Ok();
    }
    return FormatNumber(number, pattern, out);
  }
  if (name == "general number") {
    *out = numeric ? NumberText(number, 15) : TextOfValue(value);
    return Status::Ok();
  }
  if (name == "scientific") {
    if (!numeric) {
      *out = TextOfValue(value);
      return Status::Ok();
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2E", number);
    *out = buffer;
    return Status::Ok();
  }
  // A custom format: dates by their tokens, numbers by their placeholders.
  if (HasDateTokens(format)) {
    double days;
    if (!ToDate(value, &days).ok()) {
      *out = TextOfValue(value);
      return Status::Ok();
    }
    return FormatDate(days, format, out);
  }
  if (numeric || is_date) {
    if (is_date) number = std::get<DateTime>(value).days;
    return FormatNumber(number, format, out);
  }
  *out = TextOfValue(value);
  return Status::Ok();
}

Status CallFunction(FunctionId id, const std::vector<Value>& args, double now, Value* out) {
  const auto null_in_null_out = [&]() {
    if (IsNull(args[0])) {
      *out = std::monostate{};
      return true;
    }
    return false;
  };
  switch (id) {
    case FunctionId::kLen:
      if (null_in_null_out()) return Status::Ok();
      *out = static_cast<std::int64_t>(Units(args[0]).size());
      return Status::Ok();
    case FunctionId::kLeft: case FunctionId::kRight: case FunctionId::kMid:
      return Substring(id, args, out);
    case FunctionId::kUCase: case FunctionId::kLCase: case FunctionId::kTrim: case FunctionId::kLTrim:
    case FunctionId::kRTrim: {
      if (null_in_null_out()) return Status::Ok();
      const std::string s = TextOfValue(args[0]);
      if (id == FunctionId::kUCase) *out = Upper(s);
      else if (id == FunctionId::kLCase) *out = Lower(s);
      else *out = Trimmed(s, id != FunctionId::kRTrim, id != FunctionId::kLTrim);
      return Status::Ok();
    }
    case FunctionId::kInStr: return InStr(args, out);
    case FunctionId::kSpace: {
      long long n;
      JET_RETURN_IF_ERROR(ToWhole(args[0], &n));
      if (n < 0 || n > 65535) return BadArgument();
      *out = std::string(static_cast<std::size_t>(n), ' ');
      return Status::Ok();
    }
    case FunctionId::kFormat: {
      if (null_in_null_out()) return Status::Ok();
      std::string format;
      if (args.size() == 2 && !IsNull(args[1])) format = TextOfValue(args[1]);
      std::string text;
      JET_RETURN_IF_ERROR(FormatWith(args[0], format, &text));
      *out = std::move(text);
      return Status::Ok();
    }
    case FunctionId::kNow: *out = DateTime{now}; return Status::Ok();
    case FunctionId::kDate: *out = DateTime{std::floor(now)}; return Status::Ok();
    case FunctionId::kTime: *out = DateTime{now - std::floor(now)}; return Status::Ok();
    case FunctionId::kYear: case FunctionId::kMonth: case FunctionId::kDay: case FunctionId::kHour:
    case FunctionId::kMinute: case FunctionId::kSecond: {
      if (null_in_null_out()) return Status::Ok();
      DateParts p;
      JET_RETURN_IF_ERROR(Parts(args[0], &p));
      const int part = id == FunctionId::kYear ? p.year : id == FunctionId::kMonth ? p.month
                       : id == FunctionId::kDay ? p.day : id == FunctionId::kHour ? p.hour
                       : id == FunctionId::kMinute ? p.minute : p.second;
      *out = std::int64_t{part};
      return Status::Ok();
    }
    case FunctionId::kWeekday: {
      if (null_in_null_out()) return Status::Ok();
      long long first = 1;
      if (args.size() == 2 && !IsNull(args[1])) {
        JET_RETURN_IF_ERROR(ToWhole(args[1], &first));
        if (first < 0 || first > 7) return BadArgument();
        if (first == 0) first = 1;
      }
      double days;
      JET_RETURN_IF_ERROR(ToDate(args[0], &days));
      *out = std::int64_t{(WeekdayIndex(days) + 1 - first + 7) % 7 + 1};
      return Status::Ok();
    }
    case FunctionId::kDateAdd: return DateAdd(args, out);
    case FunctionId::kDateDiff: return DateDiff(args, out);
    case FunctionId::kDateSerial: {
      for (const Value& a : args)
        if (IsNull(a)) return NullUse();
      long long y, m, d;
      JET_RETURN_IF_ERROR(ToWhole(args[0], &y));
      JET_RETURN_IF_ERROR(ToWhole(args[1], &m));
      JET_RETURN_IF_ERROR(ToWhole(args[2], &d));
      if (y >= 0 && y < 30) y += 2000;
      else if (y >= 30 && y < 100) y += 1900;
      return MakeDate(y, m, static_cast<double>(d - 1), 0, out);
    }
    case FunctionId::kIIf: return Status::NotSupported("IIf is evaluated by the caller");
    case FunctionId::kNz:
      if (!IsNull(args[0])) *out = args[0];
      else if (args.size() == 2) *out = args[1];
      else *out = std::string();
      return Status::Ok();
    case FunctionId::kIsNull: *out = IsNull(args[0]); return Status::Ok();
    case FunctionId::kCStr:
      if (IsNull(args[0])) return NullUse();
      *out = TextOfValue(args[0]);
      return Status::Ok();
    case FunctionId::kCLng: return ToLongChecked(args[0], INT32_MIN, INT32_MAX, out);
    case FunctionId::kCInt: return ToLongChecked(args[0], INT16_MIN, INT16_MAX, out);
    case FunctionId::kCDbl: {
      double d;
      JET_RETURN_IF_ERROR(ToNumber(args[0], &d));
      *out = d;
      return Status::Ok();
    }
    case FunctionId::kCCur: {
      double d;
      JET_RETURN_IF_ERROR(ToNumber(args[0], &d));
      if (!(std::fabs(d) < 922337203685477.0)) return Overflow();
      *out = Currency{static_cast<std::int64_t>(std::nearbyint(d * 10000))};
      return Status::Ok();
    }
    case FunctionId::kCDate: {
      double days;
      JET_RETURN_IF_ERROR(ToDate(args[0], &days));
      DateParts p;
      if (!SplitDateTime(days, &p) || p.year < 100 || p.year > 9999) return TypeMismatch();
      *out = DateTime{days};
      return Status::Ok();
    }
    case FunctionId::kCBool: {
      if (IsNull(args[0])) return NullUse();
      if (auto* s = std::get_if<std::string>(&args[0])) {
        if (EqualsIgnoreCase(*s, "True")) *out = true;
        else if (EqualsIgnoreCase(*s, "False")) *out = false;
        else {
          double d;
          if (!NumberFromText(*s, &d)) return TypeMismatch();
          *out = d != 0;
        }
        return Status::Ok();
      }
      double d;
      JET_RETURN_IF_ERROR(ToNumber(args[0], &d));
      *out = d != 0;
      return Status::Ok();
    }
    case FunctionId::kVal:
      if (IsNull(args[0])) return NullUse();
      *out = ValOf(TextOfValue(args[0]));
      return Status::Ok();
    case FunctionId::kAbs: case FunctionId::kInt: case FunctionId::kFix: case FunctionId::kSgn:
    case FunctionId::kSqr: {
      if (null_in_null_out()) return Status::Ok();
      double d;
      JET_RETURN_IF_ERROR(ToNumber(args[0], &d));
      if (id == FunctionId::kSgn) *out = std::int64_t{d > 0 ? 1 : d < 0 ? -1 : 0};
      else if (id == FunctionId::kSqr) {
        if (d < 0) return BadArgument();
        *out = std::sqrt(d);
      } else if (id == FunctionId::kAbs) *out = SameKind(args[0], std::fabs(d));
      else if (id == FunctionId::kInt) *out = SameKind(args[0], std::floor(d));
      else *out = SameKind(args[0], std::trunc(d));
      return Status::Ok();
    }
    case FunctionId::kRound: {
      if (null_in_null_out()) return Status::Ok();
      double d;
      JET_RETURN_IF_ERROR(ToNumber(args[0], &d));
      long long places = 0;
      if (args.size() == 2) {
        JET_RETURN_IF_ERROR(ToWhole(args[1], &places));
        if (places < 0 || places > 22) return BadArgument();
      }
      const double scale = std::pow(10.0, static_cast<double>(places));
      const double rounded = std::nearbyint(d * scale) / scale;
      *out = std::holds_alternative<std::int64_t>(args[0]) || std::holds_alternative<bool>(args[0])
                 ? Value(static_cast<std::int64_t>(rounded))
                 : std::holds_alternative<Currency>(args[0]) ? Value(Currency{std::llround(rounded * 10000)})
                                                             : Value(rounded);
      return Status::Ok();
    }
  }
  return Status::NotSupported("unknown function");
}

}  // namespace jet::sql
