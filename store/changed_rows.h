// The number of rows a statement changed, as the ADO backend learns it: the
// provider hands the count back from Connection.Execute in a VARIANT of its
// choosing.  RowsAffected (store/database.h) gives -1 for a count that is not
// known, and the modify command refuses only a count of 0.
#pragma once

#include <optional>

namespace store {

// VARIANT types of the COM ABI (VT_*), which the count may arrive in.
inline constexpr unsigned kVariantEmpty = 0;       // VT_EMPTY
inline constexpr unsigned kVariantNull = 1;        // VT_NULL
inline constexpr unsigned kVariantI2 = 2;          // VT_I2
inline constexpr unsigned kVariantI4 = 3;          // VT_I4
inline constexpr unsigned kVariantR4 = 4;          // VT_R4
inline constexpr unsigned kVariantR8 = 5;          // VT_R8
inline constexpr unsigned kVariantCurrency = 6;    // VT_CY
inline constexpr unsigned kVariantDate = 7;        // VT_DATE
inline constexpr unsigned kVariantBstr = 8;        // VT_BSTR
inline constexpr unsigned kVariantError = 10;      // VT_ERROR
inline constexpr unsigned kVariantBool = 11;       // VT_BOOL
inline constexpr unsigned kVariantDecimal = 14;    // VT_DECIMAL
inline constexpr unsigned kVariantI1 = 16;         // VT_I1 ... VT_UINT: 16 to 23
inline constexpr unsigned kVariantUint = 23;       // VT_UINT
inline constexpr unsigned kVariantByRef = 0x4000;  // VT_BYREF

// The count for RowsAffected from the variant's type and the variant
// converted to a 32-bit integer (nullopt when it did not convert): the
// number when the variant held a number, or a text of one, that is not
// negative; else -1.  An empty variant converts to 0 but tells nothing, nor
// does a null, an error code, a truth value or a date; a negative count is
// the provider's "not known".
inline long ChangedRowsFromCount(unsigned variantType, std::optional<long> asInteger) {
  const unsigned type = variantType & ~kVariantByRef;
  const bool number = (type >= kVariantI2 && type <= kVariantCurrency) || type == kVariantDecimal ||
                      (type >= kVariantI1 && type <= kVariantUint);
  if (!number && type != kVariantBstr) return -1;
  return asInteger && *asInteger >= 0 ? *asInteger : -1;
}

}  // namespace store
