// The compiler's constant tables: the built-in name table (kind = 23 +
// position) and the signature of every node kind 0 to 171.
#include <cstring>
#include <initializer_list>

#include "expparse.h"

namespace {
// Position n is kind n + 23. Lower-case names are reachable only from the
// compiler's own texts (lookup compares with the upper-cased name); "x"
// marks kinds no text can call.
const char* const BUILTIN_NAMES[EXK_BUILTIN_NAMES] = {
    "ABS", "STRING", "DATE", "INTEGER", "NUMBER", "REAL", "ROUND", "LENGTH", "OUTPUT", "LOG",
    "EXP", "SIN", "ASIN", "COS", "ACOS", "TAN", "ATAN", "SQRT", "power", "UPPERCASE",
    "LOWERCASE", "TRIM", "ASCII", "CHARACTER", "NOT", "APPEND", "POS", "LEFT", "RIGHT", "PAD",
    "MID", "EVAL", "REPEAT", "REPLACE", "REPLACES", "INSERT", "REMOVE", "LTRIM", "RTRIM", "CENTER",
    "like", "escape", "subquery", "notquery", "subone", "IF", "iff", "jmp", "x", "x",
    "x", "x", "x", "x", "AND", "OR", "HI", "LOW", "RANDOM", "MOD",
    "OVERSTRIKE", "x", "x", "KEY_PHYSICAL", "KEY_LOGICAL", "SYSCONF", "DEREFC", "DEREFW", "DEREFDW", "STOREC",
    "STOREW", "STOREDW", "MEMCOPY", "MEMSET", "MEMCOMPARE", "ALLOC", "FREE", "REALLOC", "DATEGETDAYOFWEEK", "DATEGETDAYOFYEAR",
    "DATEGETDAY", "DATEGETMONTH", "DATEGETYEAR", "DATEGETSECOND", "DATEGETMINUTE", "DATEGETHOUR", "ISDATEVALID", "SPANSECONDS", "SPANMINUTES", "SPANHOURS",
    "SPANDAYS", "SPANTOTALSECONDS", "SPANTOTALMINUTES", "SPANTOTALHOURS", "SPANTOTALDAYS", "CURRENTDATETIME", "ADDRESSOF", "DATESETDAY", "DATESETMONTH", "DATESETYEAR",
    "DATESETSECOND", "DATESETMINUTE", "DATESETHOUR", "CONVERT", "INVOKEXML", "CAST", "morvexargbyref", "NOVALUE", "ISNULLCOMOBJECT", "ISSAMECOMOBJECT",
    "NULLCOMOBJECT", "structrefarg", "arrayrefarg", "ISNULLROWID", "ISSAMEROWID", "NULLROWID", "GETROWID", "FINDBYROWID", "SERIALIZEROWID", "DESERIALIZEROWID",
    "SIZEOFARRAY", "RESIZEARRAY", "addressofstruct", "addressofarray", "structrefsizeofarray", "arrayrefsizeofarray", "structrefbyref", "arrayrefbyref", "CSTRINGLENGTH", "SIZEOFTYPE",
    "SORTARRAY", "sortarrayex", "COPYARRAY", "BINARYSEARCHARRAY", "binarysearcharrayex", "COUNTARRAY", "countarrayex", "SEARCHARRAY", "searcharrayex", "MINARRAY",
    "minarrayex", "MAXARRAY", "maxarrayex", "REVERSEARRAY", "SHUFFLEARRAY", "resizearrayex", "FILLARRAY", "fillarrayex",
};

// Casting to unsigned keeps the later or-ing of set bits and flags free of signed arithmetic.
constexpr uint32_t W(int32_t t) { return uint32_t(t); }
constexpr uint32_t F = EXP_FIXED;
constexpr uint32_t NONE = EXP_TYPE_NONE;
// Operand types the arithmetic and comparison rows admit. LOGICAL, BOOLEAN, the time and timespan
// types, structs, arrays, variants and row ids are left out.
constexpr uint32_t SET_A = expSetBit(TYPE_STRING) | expSetBit(TYPE_NUMBER) | expSetBit(TYPE_DATE) |
                           expSetBit(TYPE_INTEGER) | expSetBit(TYPE_BIGINT) | expSetBit(TYPE_REAL) |
                           expSetBit(TYPE_ADDRESS) | expSetBit(TYPE_FLOAT) | expSetBit(TYPE_CHAR) |
                           expSetBit(TYPE_UCHAR) | expSetBit(TYPE_SHORT) | expSetBit(TYPE_USHORT) |
                           expSetBit(TYPE_UINTEGER) | expSetBit(TYPE_UBIGINT) | expSetBit(TYPE_CURRENCY) |
                           expSetBit(TYPE_DECIMAL);
// SET_A less STRING, for rows such as MIN, MAX and ABS whose words leave text out of the set.
constexpr uint32_t SET_B = SET_A & ~expSetBit(TYPE_STRING);
constexpr uint32_t SET_L = expSetBit(TYPE_INTEGER) | expSetBit(TYPE_LOGICAL);
constexpr uint32_t ANY = EXP_SET_MASK;

// Short type names for the rows in build. ANYARG and VAR share the value -1 but go into different
// fields: ANYARG is an entry of args that names no type, VAR is an argCount that is not fixed.
enum : int8_t {
  S = TYPE_STRING, N = TYPE_NUMBER, I = TYPE_INTEGER, R = TYPE_REAL, L = TYPE_LOGICAL,
  X = TYPE_ADDRESS, M = TYPE_DATETIME, P = TYPE_TIMESPAN, A = TYPE_ARRAY, J = TYPE_VARIANT,
  RID = TYPE_ROWID, ANYARG = -1, VAR = -1,
};

// A function cannot return a bare array, so the rows are wrapped in a struct that build can return
// by value.
struct TABLE_T {
  EXP_SIGNATURE_T rows[EXK_LAST + 1];
};

constexpr EXP_SIGNATURE_T sig(uint32_t op, uint32_t res) { return EXP_SIGNATURE_T{op, res, 0, 0, {}}; }
// The count is passed apart from the list because the two can differ: VAR with {A, I} stores count
// -1 and two listed types. A list longer than the args array stops compilation, since the table is
// evaluated as a constant.
constexpr EXP_SIGNATURE_T sig(uint32_t op, uint32_t res, int8_t count, std::initializer_list<int8_t> args) {
  EXP_SIGNATURE_T s{op, res, count, int8_t(args.size()), {}};
  int i = 0;
  for (int8_t a : args) s.args[i++] = a;
  return s;
}

// Fills every row with noType first, then overwrites the kinds that have a signature, so a kind
// without an assignment still answers a valid row. A later assignment to the same kind replaces an
// earlier one. Literal indexes are BUILTIN_NAMES positions plus 23, so moving a name there means
// moving its row here.
constexpr TABLE_T build() {
  TABLE_T t{};
  auto& r = t.rows;
  const EXP_SIGNATURE_T noType = sig(NONE | F | ANY, NONE | F | ANY);
  for (auto& row : r) row = noType;
  // Each word or-s a type code with optional set bits and the EXP_FIXED flag; the first word
  // describes the operation, the second its result.
  r[EXK_CONSTANT] = r[EXK_ADD] = r[EXK_SUBTRACT] = r[EXK_MULTIPLY] = sig(W(S) | SET_A, W(S) | SET_A);
  r[EXK_FIELD] = sig(W(S) | F, W(S));
  r[EXK_OPERAND] = sig(W(S) | F, W(S) | ANY);
  r[EXK_DATA] = sig(W(S) | F, W(S) | F);
  r[EXK_STORED] = sig(W(S) | F, W(S) | F | ANY);
  r[EXK_DIVIDE] = sig(W(S) | SET_B, W(I) | SET_B);
  r[EXK_IAND] = r[EXK_IOR] = sig(W(I) | SET_L, W(I) | SET_B);
  r[EXK_MIN] = r[EXK_MAX] = sig(W(I) | SET_B, W(I) | SET_B);
  r[EXK_NEGATE] = r[EXK_PAIR] = sig(W(S) | ANY, W(S) | ANY);
  // Operands may be of any type in SET_A, but the result is fixed as LOGICAL. The loop needs the
  // six comparison kinds to stay consecutive from EXK_LT to EXK_NE.
  for (int k = EXK_LT; k <= EXK_NE; ++k) r[k] = sig(W(S) | SET_A, W(L) | F);
  // Kinds 23 to 31 take one argument of their operation type.
  r[EXK_ABS] = sig(W(I) | SET_B, W(I) | SET_B, 1, {I});
  r[EXK_STRING] = sig(W(S) | F, W(S) | ANY, 1, {S});
  r[EXK_DATE] = sig(W(TYPE_DATE) | F, W(S) | ANY, 1, {TYPE_DATE});
  r[EXK_INTEGER] = sig(W(I) | F, W(S) | ANY, 1, {I});
  r[EXK_NUMBER] = sig(W(N) | F, W(S) | ANY, 1, {N});
  r[EXK_REAL] = sig(W(R) | F, W(S) | ANY, 1, {R});
  r[EXK_ROUND] = sig(W(R) | F, W(I) | F, 1, {R});
  r[EXK_LENGTH] = sig(W(S) | F, W(I) | F, 1, {S});
  r[EXK_OUTPUT] = sig(W(S) | ANY, W(S) | ANY, 1, {S});
  // Positions 9 to 17 of the name table, LOG to SQRT: one real in, one real out. The next kind,
  // 41, is "power" and takes two.
  for (int k = 32; k <= 40; ++k) r[k] = sig(W(R) | F, W(R) | F, 1, {R});
  r[41] = sig(W(R) | F, W(R) | F, 2, {R, R});
  for (int k : {42, 43, 44, 54, 60, 61}) r[k] = sig(W(S) | F, W(S) | F, 1, {S});
  r[45] = sig(W(S) | F, W(I) | F, 1, {S});
  r[46] = r[88] = sig(W(I) | F, W(S) | F, 1, {I});
  r[47] = sig(W(L) | F, W(L) | F, 1, {L});
  r[48] = r[64] = sig(W(S) | F, W(S) | F, 2, {S, S});
  r[49] = sig(W(S) | F, W(I) | F, 2, {S, S});
  for (int k : {50, 51, 52, 55, 62}) r[k] = sig(W(S) | F, W(S) | F, 2, {S, I});
  r[53] = r[59] = sig(W(S) | F, W(S) | F, 3, {S, I, I});
  r[56] = r[57] = sig(W(S) | F, W(S) | F, 3, {S, S, S});
  r[58] = r[83] = sig(W(S) | F, W(S) | F, 3, {S, S, I});
  // Kind 63 is "like"; 84 and 85 carry the name "x", so they have signatures although no text can
  // call them.
  r[63] = r[84] = r[85] = sig(W(S) | F, W(L) | F, 2, {S, S});
  r[65] = r[66] = r[67] = sig(W(I) | F, W(L) | F, 1, {I});
  r[EXK_IF] = sig(W(S) | F | ANY, W(S) | ANY);
  r[EXK_CALL] = sig(W(S) | ANY, W(S) | ANY, VAR, {ANYARG});
  r[EXK_AND] = r[EXK_OR] = sig(W(L) | F, W(L) | F, 2, {L, L});
  for (int k : {79, 80, 81, 86, 87}) r[k] = sig(W(I) | F, W(I) | F, 1, {I});
  r[82] = sig(W(I) | F, W(I) | F, 2, {I, I});
  for (int k : {89, 90, 91}) r[k] = sig(W(I) | F, W(I) | F, 2, {X, I});
  // Kind 96, MEMSET, belongs with the STORE kinds because only its first argument is an address.
  // Its neighbours 95 and 97, MEMCOPY and MEMCOMPARE, take two addresses and have their own row
  // below.
  for (int k : {92, 93, 94, 96}) r[k] = sig(W(I) | F, W(I) | F, 3, {X, I, I});
  r[95] = r[97] = sig(W(I) | F, W(I) | F, 3, {X, X, I});
  r[98] = sig(W(I) | F, W(X) | F, 1, {I});
  r[99] = sig(W(I) | F, W(I) | F, 1, {X});
  r[100] = sig(W(I) | F, W(X) | F, 2, {X, I});
  for (int k = 101; k <= 108; ++k) r[k] = sig(W(M), W(I) | F, 1, {M});
  r[EXK_ISDATEVALID] = sig(31, W(L) | F, 1, {ANYARG});
  for (int k = 110; k <= 113; ++k) r[k] = sig(W(P), W(I) | F, 1, {P});
  for (int k = 114; k <= 117; ++k) r[k] = sig(W(P), W(R) | F, 1, {P});
  r[118] = sig(NONE | F | ANY, W(M), 0, {});
  r[EXK_ADDRESSOF] = sig(NONE | F | ANY, W(X) | ANY, 1, {ANYARG});
  for (int k = 120; k <= 125; ++k) r[k] = sig(NONE | F | ANY, W(M), 2, {M, N});
  // The integer second argument of CONVERT is the target type code, which expOpConvert pops from
  // the stack as a 32-bit value.
  r[EXK_CONVERT] = r[EXK_CAST] = sig(NONE | F | ANY, W(S), 2, {ANYARG, I});
  r[127] = sig(NONE | F | ANY, W(I), 7, {I, I, I, I, I, I, I});
  r[EXK_BYREF] = sig(W(S) | ANY, W(J) | F, 1, {ANYARG});
  r[130] = r[133] = sig(W(S), W(J) | F, 0, {});
  r[131] = sig(W(J) | F, W(L) | F, 1, {J});
  r[132] = sig(NONE | F | ANY, W(L) | F, 2, {J, J});
  r[EXK_STRUCT_REF] = r[EXK_ARRAY_REF] = sig(W(S) | ANY, W(S) | F | ANY, VAR, {I});
  r[136] = sig(W(RID) | F, W(L) | F, 1, {RID});
  r[137] = sig(NONE | F | ANY, W(L) | F, 2, {RID, RID});
  r[138] = sig(W(S), W(RID) | F, 0, {});
  r[139] = sig(W(I) | F, W(RID) | F, 1, {I});
  r[140] = sig(W(RID) | F, W(L) | F, 2, {I, RID});
  r[141] = sig(W(RID) | F, W(S) | F, 1, {RID});
  r[142] = sig(W(S) | F, W(RID) | F, 1, {S});
  r[EXK_SIZEOFARRAY] = sig(W(A) | F, W(I) | F, 1, {A});
  // The array and one integer are the listed types, while VAR leaves the number of arguments open.
  r[EXK_RESIZEARRAY] = sig(W(A) | F, W(A) | F, VAR, {A, I});
  r[145] = r[146] = sig(NONE | F | ANY, W(X) | ANY, VAR, {I});
  r[147] = r[148] = sig(NONE | F | ANY, W(I) | F, VAR, {I});
  r[149] = r[150] = sig(NONE | F | ANY, W(J) | F, VAR, {I});
  r[151] = sig(W(X), W(I) | F, 1, {X});
  r[EXK_SIZEOFTYPE] = sig(NONE | F | ANY, W(I) | F, 1, {ANYARG});
  r[153] = sig(NONE | F | ANY, W(A) | F, VAR, {A});
  r[154] = sig(NONE | F | ANY, W(A) | F, VAR, {A, I, I});
  // From here on the plain and "ex" forms alternate: 156, 158 and 160 take a value and an array,
  // and 157, 159 and 161 add two integers to the same list.
  r[155] = sig(NONE | F | ANY, W(A) | F, 3, {A, I, I});
  r[156] = r[158] = r[160] = sig(NONE | F | ANY, W(I) | F, VAR, {ANYARG, A});
  r[157] = r[159] = r[161] = sig(NONE | F | ANY, W(I) | F, VAR, {ANYARG, A, I, I});
  r[162] = r[164] = sig(NONE | F | ANY, W(I) | F, VAR, {A});
  r[163] = r[165] = sig(NONE | F | ANY, W(I) | F, VAR, {A, I, I});
  r[166] = r[167] = sig(NONE | F | ANY, W(A) | F, 1, {A});
  r[168] = sig(W(A) | F, W(A) | F, VAR, {A, I, ANYARG});
  r[169] = sig(NONE | F | ANY, W(A) | F, VAR, {ANYARG, A});
  r[170] = sig(NONE | F | ANY, W(A) | F, VAR, {ANYARG, A, I, I});
  return t;
}

// Being constexpr, the table is complete before any code runs, so other static initializers may
// call expSignature.
constexpr TABLE_T SIGNATURES = build();
// Ties the literal index 53 to EXK_MID: if the enumeration shifts so that EXK_MID meets a row with
// another count, the build stops.
static_assert(SIGNATURES.rows[EXK_MID].argCount == 3, "MID takes three arguments");
}  // namespace

// Never answers null: a kind outside 0 to EXK_LAST gets the EXK_GROUP row. The row is static, so
// the caller must not free it.
const EXP_SIGNATURE_T* expSignature(int32_t kind) {
  if (kind < 0 || kind > EXK_LAST) kind = EXK_GROUP;
  return &SIGNATURES.rows[kind];
}

// The inverse of expBuiltinKind for unique names, with "" outside the table. Kind 41 gives
// position 18, "power"; kinds that no text can call still answer their marker "x".
const char* expBuiltinName(int32_t kind) {
  if (kind < EXK_BUILTIN_FIRST || kind >= EXK_BUILTIN_FIRST + EXK_BUILTIN_NAMES) return "";
  return BUILTIN_NAMES[kind - EXK_BUILTIN_FIRST];
}

// Answers the kind of an exactly matching, case-sensitive name, or -1 for a null, empty or unknown
// one. The search runs from the front, so among equal entries the lowest kind wins.
int32_t expBuiltinKind(const char* name) {
  if (!name || !*name) return -1;
  // "~" is a second spelling of NOT and is not in the table; only the single character counts.
  if (name[0] == '~' && name[1] == 0) return EXK_NOT;
  for (int32_t i = 0; i < EXK_BUILTIN_NAMES; ++i) {
    // Every position must hold a name: an initializer list shorter than EXK_BUILTIN_NAMES would
    // leave null pointers, which the next line would read through.
    const char* n = BUILTIN_NAMES[i];
    if (n[0] == name[0] && std::strcmp(n, name) == 0) return EXK_BUILTIN_FIRST + i;
  }
  return -1;
}
