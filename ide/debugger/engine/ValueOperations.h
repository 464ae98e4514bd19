// What the watch expressions need beside the runtime's number and date code
// (linked from the runtime's numeric library; the runtime itself is never
// loaded): that code's error reporter and settings, and the date-time
// arithmetic and pattern match of the expression operators.
#pragma once
#include <cstdint>
#include <string>

#include "expr/ResultType.h"

namespace dbg {
// The error slot of the calling thread: the last number the numeric code
// reported, 0 for none. Clear it, call the code, then test it.
int32_t NumShimSetError(int32_t number);
int32_t NumShimGetError();
void NumShimClearError();
// The numeric code's attribute lookup: only `attribute` counts. Date format
// 0 (month, day, year), date separator '/', decimal separator '.',
// thousands separator ',', four-digit years on, epoch 30; any other
// attribute answers 0 and sets the error slot to 1.
int32_t NumShimGetSetting(int32_t, int32_t, int32_t, int32_t attribute);
// Gives the numeric code's settings records those fixed answers; done by
// the engine's constructor.
void NumShimInit();
}  // namespace dbg

namespace expr {
// The distance between two times, in either order.
TimeSpan TimeDifference(const dbg::TIME_STRUCT& a, const dbg::TIME_STRUCT& b);
// The distance between two timestamps, in either order (all zero for equal
// ones). Fractions are not carried: the span's fraction is 0.
TimeSpan DateTimeDifference(const DateTime& a, const DateTime& b);
// `a` moved forward by the span `b`, field by field with carries through
// the month lengths; the fraction is 0.
DateTime DateTimeAddSpan(const DateTime& a, const TimeSpan& b);
// Case counts; '?' is any one character; a '*' matches the rest; a text
// longer than the pattern matches when the rest is blanks.
bool MatchesPattern(const std::string& text, const std::string& pattern);
}  // namespace expr
