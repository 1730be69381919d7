// The functions of Jet's expression service that queries, validation rules
// and default values call: text (Len, Left, Mid, InStr, ...), numbers (Abs,
// Round, Val, ...), dates (Now, Year, DateAdd, DateDiff, ...), conversions
// (CStr, CLng, CDbl, ...), Format, Nz.  IIf is the evaluator's (it runs one
// branch only).
//
// Values follow Jet's rules: a NULL argument gives NULL where Jet gives NULL
// (Len, Left, Year, ...) and the error "invalid use of Null" where Jet
// refuses it (CLng, a length of Left); texts count UTF-16 units, as Jet
// does; texts compare without regard to case.  Dates and numbers are shown
// as Jet shows them under English (United States) settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jet/base/status.h"
#include "jet/base/value.h"

namespace jet::sql {

enum class FunctionId {
  kLen, kLeft, kRight, kMid, kUCase, kLCase, kTrim, kLTrim, kRTrim, kInStr, kSpace,
  kFormat, kNow, kDate, kTime, kYear, kMonth, kDay, kHour, kMinute, kSecond, kWeekday,
  kDateAdd, kDateDiff, kDateSerial,
  kIIf, kNz, kIsNull, kCStr, kCLng, kCInt, kCDbl, kCCur, kCDate, kCBool, kVal,
  kAbs, kInt, kFix, kRound, kSgn, kSqr,
};

struct FunctionInfo {
  FunctionId id;
  int min_args;
  int max_args;
};

// False when `name` (any case) is no function the engine knows.
bool FindFunction(const std::string& name, FunctionInfo* info);

// The type of a call's result as far as it is known before any row (for a
// query's column); `args` are the arguments' types.
ColumnType FunctionResultType(FunctionId id, const std::vector<ColumnType>& args);

// Calls the function on its arguments.  `now` is the statement's time
// (days since 1899-12-30, local time): Now, Date and Time give it.  Errors
// are InvalidArgument with Jet's words, the caller adds where.
Status CallFunction(FunctionId id, const std::vector<Value>& args, double now, Value* out);

// A value as text the way CStr and & make it: numbers with up to 15
// significant digits (a Single 7), dates as m/d/yyyy h:nn:ss AM/PM with the
// zero part left out, Yes/No as True/False.  REQUIRES: not NULL.
std::string TextOfValue(const Value& value);

// A text that is a number as a whole (spaces around it allowed), as
// arithmetic and CDbl read it; false otherwise.
bool NumberFromText(std::string_view text, double* number);

// Format(value, format), for a value that is not NULL.
Status FormatWith(const Value& value, const std::string& format, std::string* out);

// The local time now, days since 1899-12-30.
double LocalNow();

}  // namespace jet::sql
