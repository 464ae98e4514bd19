// The built-in function table: lookups by name without regard to case,
// overloads in their order, and every signature as the tip renders it,
// written out here apart from the data file the table is made from.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hintwise/BuiltinFunctions.h"

namespace {

using hintwise::BuiltinFunctions;
using hintwise::RenderSignature;

// Every entry rendered, in the order of a walk over the table.
const std::vector<std::string> kRendered = {
    "Abs(Real rValue) returns Real",
    "Acos(Real rRadians) returns Real",
    "AddressOf(Any-Type v) returns Address",
    "Alloc(UInteger iBytesAllocated) returns Address",
    "Append(String s1, String s2) returns String",
    "Ascii(String sCharacter) returns Integer",
    "Asin(Real rRadians) returns Real",
    "Atan(Real rRadians) returns Real",
    "BinarySearchArray(Any-Type searchVal, Array-Type array) returns Integer",
    "BinarySearchArray(Any-Type searchVal, Array-Type array, Handle hObj, Integer iMessageId) returns Integer",
    "Cast(Any-Type v, Type-Name ) returns Any-Type",
    "Center(String sValue, Integer iNewWidth) returns String",
    "Character(Integer iAscii) returns String",
    "Convert(Any-Type v, Type-Name ) returns Any-Type",
    "CopyArray(Array-Type array, Integer indexFirst, Integer indexLast) returns Array-Type",
    "Cos(Real rRadians) returns Real",
    "CountArray(Any-Type compareVal, Array-Type array) returns Integer",
    "CountArray(Any-Type compareVal, Array-Type array, Handle hObj, Integer iMessageId) returns Integer",
    "CStringLength(Address aStr) returns Integer",
    "CurrentDateTime() returns DateTime",
    "Date(Any-Type v) returns Date",
    "DateGetDay(DateTime dt) returns Integer",
    "DateGetDayOfWeek(DateTime dt) returns Integer",
    "DateGetDayOfYear(DateTime dt) returns Integer",
    "DateGetHour(DateTime dt) returns Integer",
    "DateGetMinute(DateTime dt) returns Integer",
    "DateGetMonth(DateTime dt) returns Integer",
    "DateGetSecond(DateTime dt) returns Integer",
    "DateGetYear(DateTime dt) returns Integer",
    "DateSetDay(DateTime dt, Integer iDay) returns DateTime",
    "DateSetHour(DateTime dt, Integer iHour) returns DateTime",
    "DateSetMinute(DateTime dt, Integer iMinute) returns DateTime",
    "DateSetMonth(DateTime dt, Integer iMonth) returns DateTime",
    "DateSetSecond(DateTime dt, Integer iSecond) returns DateTime",
    "DateSetYear(DateTime dt, Integer iYear) returns DateTime",
    "DeRefC(Address a, Integer iOffset) returns Uchar",
    "DeRefDw(Address a, Integer iOffset) returns UInteger",
    "DeRefW(Address a, Integer iOffset) returns Ushort",
    "DeserializeRowID(String sRowId) returns RowID",
    "Eval(String sExpression) returns String",
    "Exp(Real r) returns Real",
    "FillArray(Array-Type array, Any-Type assignVal) returns Array-Type",
    "FillArray(Array-Type array, Any-Type assignVal, Integer indexFirst, Integer indexLast) returns Array-Type",
    "FindByRowID(Handle hTable, RowID ri) returns Boolean",
    "Free(Address a) returns Boolean",
    "GetRowID(Handle hTable) returns RowID",
    "Hi(UInteger u) returns Integer",
    "If(Boolean bExpression, String sTrue, String sFalse) returns String",
    "Insert(String s, String sSource, Integer iPos) returns String",
    "Integer(Numeric-Type n) returns Integer",
    "IsDateValid(DateTime dt) returns Boolean",
    "IsNullComObject(Variant vObj) returns Boolean",
    "IsNullRowID(RowID ri) returns Boolean",
    "IsSameComObject(Variant vObj1, Variant vObj2) returns Boolean",
    "IsSameRowID(RowID ri1, RowID ri2) returns Boolean",
    "Left(String s, Integer iNumChars) returns String",
    "Length(String s) returns Integer",
    "Log(Real r) returns Real",
    "Low(UInteger u) returns Integer",
    "Lowercase(String s) returns String",
    "Ltrim(String s) returns String",
    "MaxArray(Array-Type array) returns Integer",
    "MaxArray(Array-Type array, Handle hObj, Integer iMessageId) returns Integer",
    "MemCompare(Address aSource, Address aDestination, Integer iNumBytes) returns Boolean",
    "MemCopy(Address aDestination, Address aSource, Integer iNumBytes) returns Boolean",
    "MemSet(Address aDestination, Integer iAsciiChar, Integer iNumBytes) returns Boolean",
    "Mid(String s, Integer iNumChars, Integer iPosition) returns String",
    "MinArray(Array-Type array) returns Integer",
    "MinArray(Array-Type array, Handle hObj, Integer iMessageId) returns Integer",
    "Mod(Integer iDividend, Integer iDivisor) returns Integer",
    "NullComObject() returns Variant",
    "NullRowID() returns RowID",
    "Number(Real r) returns Number",
    "Overstrike(String sSource, String sDestination, Integer iPosition) returns String",
    "Pad(String s, Integer iNumChars) returns String",
    "Pos(String sSubString, String sHostString) returns Integer",
    "Random(Integer iMaxRange) returns Integer",
    "Real(Real r) returns Real",
    "ReAlloc(Address a, UInteger iNewSize) returns Address",
    "Remove(String s, Integer iPosition, Integer iNumChars) returns String",
    "Repeat(String s, UInteger iCount) returns String",
    "Replace(String s, String sSource, String sWith) returns String",
    "Replaces(String s, String sSource, String sWith) returns String",
    "ResizeArray(Array-Type array, Integer iSize) returns Array-Type",
    "ResizeArray(Array-Type array, Integer iSize, Any-Type assignVal) returns Array-Type",
    "ReverseArray(Array-Type array) returns Array-Type",
    "Right(String sSource, Integer iNumChars) returns String",
    "Round(Real r) returns Integer",
    "Rtrim(String s) returns String",
    "SearchArray(Any-Type searchVal, Array-Type array) returns Integer",
    "SearchArray(Any-Type searchVal, Array-Type array, Handle hObj, Integer iMessageId) returns Integer",
    "SerializeRowID(RowID ri) returns String",
    "ShuffleArray(Array-Type array) returns Array-Type",
    "Sin(Real rRadians) returns Real",
    "SizeOfArray(Array-Type array) returns Integer",
    "SizeOfType(Type-Name ) returns Integer",
    "SortArray(Array-Type array) returns Array-Type",
    "SortArray(Array-Type array, Handle hObj, Integer iMessageId) returns Array-Type",
    "SpanDays(TimeSpan ts) returns Integer",
    "SpanHours(TimeSpan ts) returns Integer",
    "SpanMinutes(TimeSpan ts) returns Integer",
    "SpanSeconds(TimeSpan ts) returns Integer",
    "SpanTotalDays(TimeSpan ts) returns Real",
    "SpanTotalHours(TimeSpan ts) returns Real",
    "SpanTotalMinutes(TimeSpan ts) returns Real",
    "SpanTotalSeconds(TimeSpan ts) returns Real",
    "Sqrt(Real r) returns Real",
    "StoreC(Address a, Integer iOffset, Integer iValue) returns Boolean",
    "StoreDw(Address a, Integer iOffset, UInteger iValue) returns Boolean",
    "StoreW(Address a, Integer iOffset, Word iValue) returns Boolean",
    "String(Any-Type v) returns String",
    "SysConf(sysconf-symbol ) returns Any-Type",
    "Tan(Real rRadians) returns Real",
    "Trim(String s) returns String",
    "Uppercase(String s) returns String",
};

// The expected list is compared entry by entry, so both the order and the text count. The order
// ignores case: Real comes before ReAlloc, whereas a comparison by character code would put the
// capital A first. Overloads stand next to each other under one name, the shorter signature first,
// as with the two SortArray entries. A new function must be added to the list at its sorted place,
// and the totals below must be raised with it.
TEST(BuiltinFunctions, AWalkVisitsEveryEntryInNameOrderAsRendered) {
  std::vector<std::string> walked;
  // A set keeps one copy of each name, so its size counts functions, while walked counts overloads
  // separately.
  std::set<std::string> names;
  size_t parameters = 0;
  for (const auto& [name, signature] : BuiltinFunctions) {
    walked.push_back(RenderSignature(name, signature));
    names.insert(name);
    // A parameter without a name counts as well: Cast adds two, its value and its Type-Name.
    // CurrentDateTime adds none.
    parameters += signature.parameters.size();
    // Arrays are expressed by the type word Array-Type and not by dimensions, so the dimension
    // lists stay empty throughout the table, for return types and parameters alike.
    EXPECT_TRUE(signature.returnType.arrayDims.empty()) << name;
    for (const cmd::Parameter& p : signature.parameters) {
      // No built-in is declared with a by-reference parameter. An entry that needs one would have
      // to change this check too.
      EXPECT_FALSE(p.byrefParameter) << name;
      EXPECT_TRUE(p.parameterType.arrayDims.empty()) << name;
    }
  }
  // This check must be fatal and come before the loop, which indexes kRendered by the size of
  // walked. With a longer table the loop would otherwise read past the end of the list.
  ASSERT_EQ(walked.size(), kRendered.size());
  // One missing or extra entry shifts all that follow, so with equal sizes the first reported
  // index is the one to look at.
  for (size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], kRendered[i]) << "entry " << i;
  // The totals are written as plain numbers, so an entry dropped from both the table and the list
  // above is still noticed.
  EXPECT_EQ(walked.size(), 115u);
  // Eight names have two signatures each and the rest have one, so 115 entries give 115 - 8 = 107
  // names.
  EXPECT_EQ(names.size(), 107u);
  EXPECT_EQ(parameters, 188u);
  // These are the eight names behind the difference between the two totals. A third overload for
  // one of them would fail here as well as in the totals.
  for (const char* overloaded : {"BinarySearchArray", "CountArray", "FillArray", "MaxArray", "MinArray",
                                 "ResizeArray", "SearchArray", "SortArray"})
    EXPECT_EQ(BuiltinFunctions.count(overloaded), 2u) << overloaded;
}

// The cases cover mixed and upper case, a name with two overloads, one without parameters and
// those with unnamed parameters. The last three must find nothing: "Sor" is only the beginning of
// SortArray, "Lefts" is one letter longer than Left, and the empty name matches no entry.
TEST(BuiltinFunctions, LookupsByNameIgnoreCaseAndFindWholeNamesOnly) {
  struct Case {
    const char* name;
    // An empty list means that the name is not in the table.
    std::vector<std::string> found;  // rendered, in table order
  };
  const Case cases[] = {
      {"lEfT", {"Left(String s, Integer iNumChars) returns String"}},
      {"LEFT", {"Left(String s, Integer iNumChars) returns String"}},
      {"sortarray",
       {"SortArray(Array-Type array) returns Array-Type",
        "SortArray(Array-Type array, Handle hObj, Integer iMessageId) returns Array-Type"}},
      {"CurrentDateTime", {"CurrentDateTime() returns DateTime"}},
      {"Cast", {"Cast(Any-Type v, Type-Name ) returns Any-Type"}},
      {"SysConf", {"SysConf(sysconf-symbol ) returns Any-Type"}},
      {"Sor", {}},
      {"Lefts", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    // An unknown name gives an empty range, where from equals to, so the loop does not run and
    // found stays empty.
    auto [from, to] = BuiltinFunctions.equal_range(c.name);
    // The name is rendered from the entry and not from the text looked up, so "lEfT" yields
    // "Left(String s, Integer iNumChars) returns String".
    for (auto it = from; it != to; ++it) found.push_back(RenderSignature(it->first, it->second));
    // Comparing whole vectors checks the order of overloads too: for "sortarray" the signature
    // with one parameter must come before the one with three.
    EXPECT_EQ(found, c.found) << c.name;
  }
}

// A second call must build an equal table, so the result may not depend on anything the first call
// used up or left behind. The comparison covers names and signatures, including fields that the
// rendered text might not show.
TEST(BuiltinFunctions, MakingTheTableAgainGivesTheSameTable) {
  EXPECT_EQ(hintwise::MakeBuiltinFunctions(), BuiltinFunctions);
}

}  // namespace
