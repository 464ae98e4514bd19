// The reference notation of symbol texts: "|" then a class letter, a type
// letter and operands (constants, stored expressions, fields, stack cells,
// data-area values, form variables), and the element references of struct
// and array variables with their member numbers, subscripts and member names.
#include <cstdio>
#include <cstring>

#include "dbneeds.h"
#include "expparsepriv.h"
#include "mxerror.h"
#include "mxstr.h"
#include "number.h"
#include "structarr.h"
#include "value.h"
#include "vmstate.h"

namespace {
// In a data-area integer reference this bit marks a system value, and only numbers that carry it
// may be joined with "+" in dataReference.
enum : uint32_t { SYSVALUE_BIT = 0x8000 };
enum : int32_t { FIELD_SHIFT = 16, INDIRECT = 1 };

int32_t typeOfLetter(char c) {
  switch (c) {
    case 'S': return TYPE_STRING;
    case 'N': return TYPE_NUMBER;
    case 'D': return TYPE_DATE;
    case 'I': case 'L': return TYPE_INTEGER;
    case 'H': return TYPE_BIGINT;
    case 'R': return TYPE_REAL;
    case 'B': return TYPE_LOGICAL;
    case 'X': return TYPE_ADDRESS;
    case 'T': return TYPE_TIME;
    case 'M': return TYPE_DATETIME;
    case 'F': return TYPE_FLOAT;
    case 'Y': return TYPE_CHAR;
    case 'C': return TYPE_UCHAR;
    case 'W': return TYPE_SHORT;
    case 'U': return TYPE_USHORT;
    case 'V': return TYPE_UINTEGER;
    case 'Z': return TYPE_BOOLEAN;
    case 'G': return TYPE_UBIGINT;
    case 'O': return TYPE_CURRENCY;
    case 'K': return TYPE_STRUCT;
    case 'P': return TYPE_TIMESPAN;
    case 'A': return TYPE_ARRAY;
    case 'Q': return TYPE_DECIMAL;
    case 'J': return TYPE_VARIANT;
    case '@': return TYPE_ROWID;
    default: return -1;
  }
}

// opType and wanted start out equal; setElementType later changes both together for element
// references.
EXPR_TUPLE_T* leaf(int32_t kind, int32_t type, int32_t value, int32_t opClass) {
  EXPR_TUPLE_T* t = expNewTuple(kind);
  t->opType = t->wanted = uint32_t(type);
  t->value = value;
  t->opClass = opClass;
  return t;
}

EXPR_TUPLE_T* generalOperand(int32_t type, int32_t value, int32_t opClass, bool indirect) {
  EXPR_TUPLE_T* t = leaf(EXK_OPERAND, type, value, opClass);
  // The class goes in the upper half and the indirect flag in bit 0: class 2 with indirect set
  // gives 0x20001.
  t->extra = (opClass << FIELD_SHIFT) | (indirect ? INDIRECT : 0);
  return t;
}

bool isDateSeparator(char c) { return c == dateGetSeparator() || c == numGetDecimalSeparator(); }

// Digits (with an optional sign when `signed_`), or "$" and hexadecimal
// digits written in decimal, into `text`.
uint32_t integerText(char* text, uint32_t size, bool signedDigits) {
  // Hexadecimal input is rewritten in decimal, so that the constant's text has one form: $1F
  // becomes "31".
  if (expCurrent() == '$') {
    ++expScan.cursor;
    return uint32_t(std::snprintf(text, size, "%d", int(expScanHex())));
  }
  uint32_t n = 0;
  if (signedDigits && (expCurrent() == '-' || expCurrent() == '+')) text[n++] = *expScan.cursor++;
  while (expIsDigit(expCurrent())) {
    // Digits that do not fit are dropped but still scanned, so the cursor ends behind the whole
    // number and one byte stays free for the zero.
    if (n + 1 < size) text[n++] = expCurrent();
    ++expScan.cursor;
  }
  text[n] = 0;
  return n;
}

// Builds the constant from its text and leaves the cursor behind it. A failure returns null with
// an error pending.
EXPR_TUPLE_T* constantReference(int32_t type) {
  char text[EXP_TOKEN_MAX + 1];
  uint32_t n = 0;
  switch (type) {
    case TYPE_STRING: {
      // Whatever character comes first is the delimiter, and the next occurrence of it ends the
      // text. The text therefore cannot contain its own delimiter; without a closing one it runs
      // to the end of the input.
      char delimiter = expCurrent();
      if (!delimiter) break;
      const char* start = ++expScan.cursor;
      const char* end = std::strchr(start, delimiter);
      if (!end) end = start + std::strlen(start);
      // Only a delimiter that was found is stepped over; at the end of the input the cursor stays
      // on the zero.
      expScan.cursor = *end ? end + 1 : end;
      size_t length = size_t(end - start);
      // The cut affects the stored text only, because the cursor has already passed the full
      // constant.
      if (length > VAL_STRING_CAPACITY) length = VAL_STRING_CAPACITY;
      return expNewConstant(TYPE_STRING, start, uint32_t(length));
    }
    case TYPE_NUMBER: case TYPE_REAL: case TYPE_CURRENCY: case TYPE_DECIMAL:
      // TYPE_STRING from the scanner means that no number stood here; otherwise the token holds
      // the number's text.
      if (expScanNumber() == TYPE_STRING) {
        error(EXP_ERR_REFERENCE);
        return nullptr;
      }
      return expNewConstant(type, expScan.token, uint32_t(expScan.tokenLength));
    case TYPE_DATE: {
      int32_t part[3];
      for (int i = 0; i < 3; ++i) {
        if (i > 0) {
          if (!isDateSeparator(expCurrent())) {
            if (!errState.pending) error(EXP_ERR_DATE_SEPARATOR);
            return nullptr;
          }
          ++expScan.cursor;
        }
        part[i] = expScanInteger();
      }
      char s = dateGetSeparator();
      // The three parts keep their order but are written again with the date separator and without
      // leading zeros: with "/" as that separator and "." as the decimal separator, 05.12.2020
      // becomes 5/12/2020.
      n = uint32_t(std::snprintf(text, sizeof text, "%d%c%d%c%d", int(part[0]), s, int(part[1]), s, int(part[2])));
      EXPR_TUPLE_T* t = expNewConstant(type, text, n);
      expMarkFixed(t);
      return t;
    }
    case TYPE_INTEGER: case TYPE_BIGINT: case TYPE_ADDRESS: case TYPE_CHAR: case TYPE_SHORT:
    case TYPE_BOOLEAN: case TYPE_LOGICAL: {
      n = integerText(text, sizeof text, true);
      EXPR_TUPLE_T* t = expNewConstant(type, text, n);
      if (type == TYPE_LOGICAL) expMarkFixed(t);
      return t;
    }
    case TYPE_UCHAR: case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_UBIGINT:
      n = integerText(text, sizeof text, false);
      return expNewConstant(type, text, n);
    default: break;
  }
  // Types without a constant notation, such as STRUCT or TIME, and a STRING without a delimiter
  // end here. An error already pending is kept, since it names the first cause.
  if (!errState.pending) error(EXP_ERR_REFERENCE);
  return nullptr;
}

// ---- Element references -------------------------------------------------------

// Where an element reference stands: on a struct (its descriptor offset) or
// an array (dimensions left, element type and element struct).
struct ELEMENT_STATE_T {
  // The type reached so far. Once it is neither STRUCT nor ARRAY, no further subscript or member
  // name is accepted.
  int32_t type;
  // Has a meaning only while type is STRUCT; the three fields below have one only while type is
  // ARRAY.
  uint32_t structId;
  int32_t dims;
  int32_t elementType;
  uint32_t elementStruct;
};

void setElementType(EXPR_TUPLE_T* t, int32_t type) {
  t->opType = uint32_t(type) | EXP_FIXED;
  t->wanted = uint32_t(type) | EXP_FIXED;
}

// Indexes are put in front, so the list runs from the last index to the first: for [1][2] the cell
// of 2 comes before the cell of 1.
void prependIndex(EXPR_TUPLE_T* ref, EXPR_TUPLE_T* index) {
  EXPR_TUPLE_T* cell = expWrapCell(index);
  cell->next = ref->first;
  ref->first = cell;
  ++ref->argCount;
}

// Enters a member or element of `type` described by data-area reference `ref`.
void enterType(EXPR_TUPLE_T* t, ELEMENT_STATE_T* s, int32_t type, uint32_t ref) {
  // The tuple takes on the type of each step, so after the last one it has the type of the
  // innermost element.
  setElementType(t, type);
  s->type = type;
  if (type == TYPE_STRUCT) {
    s->structId = ref;
  } else if (type == TYPE_ARRAY) {
    // Without a descriptor the array counts as having no dimensions left, which stops any further
    // subscripts.
    const uint8_t* desc = valDescAt(ref) ? arrDescAt(ref) : nullptr;
    s->dims = desc ? int32_t(arrDimCount(desc)) : 0;
    s->elementType = desc ? arrElemType(desc) : TYPE_STRING;
    s->elementStruct = desc ? arrElemRef(desc) : DESC_NONE;
  }
}

// Callers take null as a struct without members: applyIndex leaves the state alone, and a lookup
// by name reports an unknown member.
const uint8_t* structDesc(uint32_t id) { return valDescAt(id) ? sdtDescAt(id) : nullptr; }

// The name of member m: the data-area offset of its text in the word in
// front of the member's record, the last word of the header or of the record
// before (0: no name).
const char* memberName(const uint8_t* desc, uint32_t m) {
  uint32_t at = descWord(desc, SDT_HEADER_SIZE - 4 + m * SDT_MEMBER_SIZE);
  const uint8_t* p = at ? valDescAt(at) : nullptr;
  if (!p) return nullptr;
  // A name counts only if its zero lies inside the data area, so comparing it cannot read beyond
  // the area.
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(prog.data + prog.dataSize - p)));
  return end ? reinterpret_cast<const char*>(p) : nullptr;
}

// An index that uses up one array dimension or names a struct member.
void applyIndex(EXPR_TUPLE_T* t, ELEMENT_STATE_T* s, const EXPR_TUPLE_T* index) {
  // The index value does not matter for an array, so null is accepted. With two dimensions the
  // first index leaves one and the type stays ARRAY; the second leaves none and enters the element
  // type.
  if (s->type == TYPE_ARRAY) {
    if (s->dims > 0 && --s->dims == 0) enterType(t, s, s->elementType, s->elementStruct);
    return;
  }
  // Only a constant can select a member here, because the member's type must be known while
  // parsing. Any other index leaves the state unchanged.
  if (s->type != TYPE_STRUCT || !index || index->kind != EXK_CONSTANT) return;
  const uint8_t* desc = structDesc(s->structId);
  int32_t m = int32_t(strToLong(index->text));
  if (!desc || m < 0 || uint32_t(m) >= sdtMemberCount(desc)) return;
  enterType(t, s, sdtMemberType(desc, uint32_t(m)), sdtMemberRef(desc, uint32_t(m)));
}

// Step by step: constant references, subscripts, then a member by name.
void parseElementItems(EXPR_TUPLE_T* t, ELEMENT_STATE_T* s) {
  // Each pass may enter a new struct or array, so passes repeat until one finds nothing. For an
  // array of structs, "[1].list[2]" takes the first subscript and the member in pass one, the
  // second subscript in pass two, and stops in pass three.
  for (;;) {
    bool progress = false;
    while (expIsLetter(expCurrent()) && !expParseStopped()) {
      EXPR_TUPLE_T* index = expParseClassReference();
      prependIndex(t, index);
      applyIndex(t, s, index);
      progress = true;
    }
    while (s->type == TYPE_ARRAY && s->dims > 0 && !expParseStopped()) {
      // A member name is refused until all dimensions have their subscripts, since no single
      // struct has been chosen yet.
      if (expCurrent() == '.' && s->elementType == TYPE_STRUCT) {
        error(EXP_ERR_SUBSCRIPT);
        return;
      }
      if (expCurrent() != '[') break;
      ++expScan.cursor;
      prependIndex(t, expParseExpression());
      expExpectChar(']');
      applyIndex(t, s, nullptr);
      progress = true;
    }
    if (s->type == TYPE_STRUCT && expCurrent() == '.' && !expParseStopped()) {
      ++expScan.cursor;
      expScanWord();
      // The name is copied out of the scanner's token, with its zero, so that it does not depend
      // on later scanning.
      char name[EXP_TOKEN_MAX + 1];
      std::memcpy(name, expScan.token, size_t(expScan.tokenLength) + 1);
      const uint8_t* desc = structDesc(s->structId);
      uint32_t count = desc ? sdtMemberCount(desc) : 0, m = 0;
      for (; m < count; ++m) {
        const char* member = memberName(desc, m);
        // Case is ignored and the first match wins; members without a name are passed over.
        if (member && strCompareNoCase(member, name) == 0) break;
      }
      if (m == count) {
        if (!errState.pending) errorWithText(EXP_ERR_MEMBER, name);
        return;
      }
      char text[24];
      // The member number is written as reference text and parsed, so a member given by name
      // yields the same constant index as one given by number: member 2 becomes "|CI2", read from
      // the "C".
      std::snprintf(text, sizeof text, "|CI%u", unsigned(m));
      const char* saved = expScan.cursor;
      expScan.cursor = text + 1;
      EXPR_TUPLE_T* index = expParseReference();
      // The cursor must go back to the real input before `text` goes out of scope.
      expScan.cursor = saved;
      prependIndex(t, index);
      enterType(t, s, sdtMemberType(desc, m), sdtMemberRef(desc, m));
      progress = true;
    }
    if (!progress || expParseStopped()) return;
  }
}

// A struct is written as value, separator and descriptor offset: "8,40" gives value 8 and struct
// 40. An array is written as value, element letter and dimensions, with a struct offset after them
// for K: "8K1,40" is a one-dimensional array of struct 40.
EXPR_TUPLE_T* elementReference(int32_t opClass, int32_t type) {
  int32_t value = expScanInteger();
  EXPR_TUPLE_T* t = expNewTuple(type == TYPE_STRUCT ? EXK_STRUCT_REF : EXK_ARRAY_REF);
  t->opClass = opClass;
  t->value = value;
  setElementType(t, type);
  ELEMENT_STATE_T s{type, DESC_NONE, 0, TYPE_STRING, DESC_NONE};
  if (type == TYPE_STRUCT) {
    if (expCurrent()) ++expScan.cursor;   // separator
    s.structId = uint32_t(expScanInteger());
    t->extra = int32_t(s.structId);
  } else {
    s.elementType = typeOfLetter(expCurrent());
    if (s.elementType < 0) {
      error(EXP_ERR_REFERENCE);
      return t;
    }
    ++expScan.cursor;
    s.dims = expScanInteger();
    if (s.elementType == TYPE_STRUCT) {
      if (expCurrent()) ++expScan.cursor;
      s.elementStruct = uint32_t(expScanInteger());
      t->extra = int32_t(s.elementStruct);
    }
    // With no dimensions given, the reference stands on the element itself from the start.
    if (s.dims <= 0) enterType(t, &s, s.elementType, s.elementStruct);
  }
  parseElementItems(t, &s);
  return t;
}

EXPR_TUPLE_T* dataReference(int32_t type) {
  int32_t n = expScanInteger();
  switch (type) {
    // STRING keeps its number as written, while the types of the default case are stored one
    // lower.
    case TYPE_STRING: return leaf(EXK_DATA, type, n, OPERAND_DATA);
    case TYPE_INTEGER:
      // Joined system values are combined by OR into one number: 32769+|VI32770 is 0x8001 |
      // 0x8002, which gives 0x8003.
      if ((uint32_t(n) & SYSVALUE_BIT) && expCurrent() == '+') {
        ++expScan.cursor;
        const char* p = expScan.cursor;
        if (p[0] != '|' || p[1] != 'V' || p[2] != 'I') {
          error(EXP_ERR_REFERENCE);
          return nullptr;
        }
        expScan.cursor += 3;
        int32_t m = expScanInteger();
        if (!(uint32_t(m) & SYSVALUE_BIT)) {
          error(EXP_ERR_REFERENCE);
          return nullptr;
        }
        n |= m;
      }
      return leaf(EXK_DATA, type, n, OPERAND_SYSINT);
    case TYPE_LOGICAL: {
      if (expCurrent() && !expIsDigit(expCurrent()) && expCurrent() != '$' && expCurrent() != '-') ++expScan.cursor;
      int32_t offset = expScanInteger();
      return leaf(EXK_DATA, type, offset, OPERAND_NONE);
    }
    case TYPE_STRUCT: case TYPE_ARRAY: break;
    default: return leaf(EXK_DATA, type, n - 1, OPERAND_DATA);
  }
  return nullptr;
}
}  // namespace

// Expects the cursor behind the "|". A number without class and type letters is a LOGICAL data
// reference.
EXPR_TUPLE_T* expParseReference() {
  char c = expCurrent();
  if (expIsDigit(c) || c == '$') return leaf(EXK_DATA, TYPE_LOGICAL, expScanInteger(), OPERAND_NONE);
  return expParseClassReference();
}

// Reads the class letter, the type letter and then the operands that the class calls for. The "|"
// must already be passed; parseElementItems calls this directly for indexes written without one.
EXPR_TUPLE_T* expParseClassReference() {
  char referenceClass = expCurrent();
  if (!referenceClass) {
    error(EXP_ERR_REFERENCE);
    return nullptr;
  }
  ++expScan.cursor;
  int32_t type = typeOfLetter(expCurrent());
  if (type < 0) {
    error(EXP_ERR_REFERENCE);
    return nullptr;
  }
  ++expScan.cursor;
  bool composite = type == TYPE_STRUCT || type == TYPE_ARRAY;
  switch (referenceClass) {
    case 'C': return constantReference(type);
    case 'E': return leaf(EXK_STORED, type, expScanInteger() - 1, OPERAND_NONE);
    case 'F': {
      int32_t file = expScanInteger();
      expExpectChar(',');
      int32_t field = expScanInteger();
      bool reference = expCurrent() == '&';
      if (reference) ++expScan.cursor;
      EXPR_TUPLE_T* t = leaf(reference ? EXK_FIELD_REF : EXK_FIELD, type, file, OPERAND_FIELD);
      // File 3 and field 12 give 0x0003000C. The shift is done unsigned so that a large file
      // number cannot overflow a signed value.
      t->extra = int32_t(uint32_t(file) << FIELD_SHIFT | (uint32_t(field) & 0xFFFF));
      return t;
    }
    case 'R':
      if (composite) return elementReference(OPERAND_STACK_REF, type);
      return generalOperand(type, expScanInteger(), OPERAND_STACK_REF, false);
    case 'S':
      if (composite) return elementReference(OPERAND_STACK, type);
      return generalOperand(type, expScanInteger(), OPERAND_STACK, false);
    case 'V':
      if (composite) return elementReference(OPERAND_DATA, type);
      return dataReference(type);
    case 'W': {
      int32_t n = expScanInteger();
      // The suffix decides what a form variable becomes: "&" an indirect operand whose class
      // depends on STRING or not, "%" a data-area reference resolved now through progVarOffset,
      // and no suffix a variable kept by its number.
      if (expCurrent() == '&') {
        ++expScan.cursor;
        return generalOperand(type, n, type == TYPE_STRING ? OPERAND_FORM_NUMBER : OPERAND_FORM_TEXT, true);
      }
      if (expCurrent() == '%') {
        ++expScan.cursor;
        return leaf(EXK_DATA, type, progVarOffset(n) - 1, OPERAND_DATA);
      }
      return leaf(EXK_VARIABLE, type, n, OPERAND_NONE);
    }
    default: break;
  }
  error(EXP_ERR_REFERENCE);
  return nullptr;
}
