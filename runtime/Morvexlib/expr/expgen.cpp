// Code generation: walks the inferred tree and writes expression code into
// the engine's code area, converting wherever a produced type differs from
// the wanted one; and expCompileText, the compiler's entry.
#include <cstdlib>
#include <cstring>

#include "datetime.h"
#include "dbapi.h"
#include "expparsepriv.h"
#include "expr.h"
#include "exptext.h"
#include "mxerror.h"
#include "number.h"

namespace {
// Turns a typed tree into code words appended through expEmit. expCompileText parses the text and
// passes the tree to expGenProgram, where expGenerate writes the children first, then the tuple's
// own words through emitKind, then any conversion to the wanted type. IF, and AND or OR with a
// LOGICAL left side, write jumps with a 0 placeholder that expPatchJump fills once the target is
// known. The operation and wanted types must be inferred beforehand, as they choose both the words
// and the conversions.
enum : int32_t { NO_TYPE = -1, FAILED_PARSE_WORD = 0x0160 };

int32_t optionSwitch = 0;

// The low half goes first: 0x00012345 becomes the words 0x2345 and 0x0001.
void emit32(int32_t v) {
  expEmit(int16_t(uint32_t(v) & 0xFFFF));
  expEmit(int16_t(uint32_t(v) >> 16));
}

// Bytes are packed low half first and an odd last byte gets a zero high half: "abc" becomes 0x6261
// and 0x0063. A length of 0 writes nothing.
void emitBytes(const void* bytes, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < n; i += 2) {
    uint16_t w = p[i];
    if (i + 1 < n) w = uint16_t(w | p[i + 1] << 8);
    expEmit(int16_t(w));
  }
}

// The 8-byte operand record of row 5 and operation 129.
void emitOperandRecord(int32_t value, int32_t opClass, int32_t type, bool indirect) {
  emit32(value);
  // The class takes the low byte and the type with its indirect bit the high byte: class 3 and
  // direct type 5 give 0x0503.
  expEmit(int16_t(uint8_t(opClass) | (uint8_t(type | (indirect ? TYPE_INDIRECT : 0)) << 8)));
  expEmit(0);
}

// These are the types emitConstant can write. One added here without a case there would fall into
// its default and be written as a single word.
bool hasConstantForm(int32_t t) {
  switch (t) {
    case TYPE_STRING: case TYPE_NUMBER: case TYPE_DATE: case TYPE_INTEGER: case TYPE_ADDRESS:
    case TYPE_UINTEGER: case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_REAL: case TYPE_FLOAT:
    case TYPE_LOGICAL: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT:
    case TYPE_BOOLEAN: case TYPE_CURRENCY: case TYPE_DECIMAL:
      return true;
    default: return false;
  }
}

// Row 1 with the constant's text read as type o; answers the type emitted
// (the literal's own when o has no constant form).
int32_t emitConstant(const EXPR_TUPLE_T* t, int32_t o) {
  // The answer can thus differ from the type asked for, and the caller has to convert from the
  // type answered.
  if (!hasConstantForm(o)) o = hasConstantForm(t->extra) ? t->extra : TYPE_STRING;
  const char* text = t->text;
  expEmit(expRowWord(EXP_ROW_CONSTANT, o));
  switch (o) {
    case TYPE_STRING: {
      // The length word counts bytes without the padding, so "abc" is stored as 3 followed by two
      // words.
      uint32_t n = uint32_t(std::strlen(text));
      expEmit(int16_t(n));
      emitBytes(text, n);
      break;
    }
    case TYPE_NUMBER: {
      NUMBER_T v{};
      apiTextToNumber(text, &v);
      emitBytes(&v, sizeof v);
      break;
    }
    case TYPE_DATE: {
      NUMBER_T v{};
      dateFromText(text, &v);
      emitBytes(&v, sizeof v);
      break;
    }
    case TYPE_INTEGER: case TYPE_ADDRESS: case TYPE_UINTEGER: emit32(int32_t(strToLong(text))); break;
    case TYPE_BIGINT: case TYPE_UBIGINT: {
      int64_t v = std::strtoll(text, nullptr, 10);
      emitBytes(&v, sizeof v);
      break;
    }
    case TYPE_REAL: {
      double v = realFromText(text);
      emitBytes(&v, sizeof v);
      break;
    }
    case TYPE_FLOAT: {
      float v = float(realFromText(text));
      emitBytes(&v, sizeof v);
      break;
    }
    case TYPE_CURRENCY: {
      int64_t v = expReadCurrency(text);
      emitBytes(&v, sizeof v);
      break;
    }
    case TYPE_DECIMAL: {
      // The whole zeroed buffer is written, one byte more than a DECIMAL_T, so whatever reads the
      // constant must step over that size rounded up to words.
      uint8_t v[sizeof(DECIMAL_T) + 1] = {};
      decFromText(text, reinterpret_cast<DECIMAL_T*>(v));
      emitBytes(v, sizeof v);
      break;
    }
    default:   // LOGICAL, CHAR, UCHAR, SHORT, USHORT, BOOLEAN
      // These types all take one word, which keeps the low 16 bits of the value.
      expEmit(int16_t(strToInt(text) & 0xFFFF));
      break;
  }
  return o;
}

// The three words of operations 109 and 119 to 125: the argument's value,
// operation-type word and class, each cut to 16 bits.
void emitArgumentWords(const EXPR_TUPLE_T* call) {
  // A call without an argument still gets three words, all 0, so the length of the code does not
  // depend on it.
  const EXPR_TUPLE_T* a = call->first ? call->first->first : nullptr;
  expEmit(int16_t(a ? a->value : 0));
  expEmit(int16_t(a ? a->opType : 0));
  expEmit(int16_t(a ? a->opClass : 0));
}

// Here n counts from 0, while pushArguments numbers from 1. Too few arguments give null, which
// cellType reads as STRING.
const EXPR_TUPLE_T* argumentCell(const EXPR_TUPLE_T* call, int32_t n) {
  const EXPR_TUPLE_T* cell = call->first;
  while (cell && n-- > 0) cell = cell->next;
  return cell;
}

int32_t cellType(const EXPR_TUPLE_T* cell) { return cell ? expWordType(cell->wanted) : TYPE_STRING; }

// Arguments from the last down to `lowest` (numbered from 1) onto the
// argument stack: a STRING through operation 76, any other through the
// OUTPUT row of its type and operation 73.
void pushArguments(const EXPR_TUPLE_T* cell, int32_t number, int32_t lowest) {
  if (!cell) return;
  // The recursion reaches the last argument first because the arguments' own code has left their
  // values in order with the last on top. For three arguments and lowest 2, code is written for 3,
  // then 2, and argument 1 stays where it is.
  pushArguments(cell->next, number + 1, lowest);
  if (number < lowest) return;
  int32_t type = cellType(cell);
  if (type == TYPE_STRING) {
    expEmit(expOpWord(EXP_OP_PUSH_STRING_ARGUMENT));
  } else {
    expEmit(expRowWord(EXP_ROW_OUTPUT, type));
    expEmit(expOpWord(EXP_OP_PUSH_ARGUMENT));
  }
}

int32_t emitCall(const EXPR_TUPLE_T* t) {
  int32_t m = t->value, a = t->argCount;
  int32_t wanted = expWordType(t->wanted);
  // A message without a pattern is sent as pattern 23.
  if (msgPatternArgs(m)->send) {
    if (msgIsBuiltinRange(m)) {
      // Inference has made this second argument INTEGER or ADDRESS, so it is a 32-bit value.
      if (a > 1) expEmit(expOpWord(EXP_OP_PENDING_ARGUMENT));
    } else {
      // The first argument of a message is not moved to the argument stack, so a call without any
      // supplies INTEGER 0 in its place.
      if (a == 0) {
        expEmit(expRowWord(EXP_ROW_CONSTANT, TYPE_INTEGER));
        emit32(0);
      }
      pushArguments(t->first, 1, 2);
    }
    expEmit(expRowWord(EXP_ROW_MESSAGE, wanted));
  } else {
    // A routine, unlike a message, gets its first argument through the argument stack too.
    pushArguments(t->first, 1, 1);
    expEmit(expRowWord(EXP_ROW_ROUTINE, wanted));
  }
  emit32(m);
  return wanted;
}

// The four values take eight words, and their order is part of the code format shared by all the
// struct and array operations.
void emitElementWords(const EXPR_TUPLE_T* t) {
  emit32(t->argCount);
  emit32(t->opClass);
  emit32(t->value);
  emit32(t->extra);
}

// The code of one tuple kind after its children; answers the type produced.
int32_t emitKind(const EXPR_TUPLE_T* t, int32_t o) {
  int32_t k = t->kind;
  switch (k) {
    // A group adds no words; its child has already been converted to the type wanted.
    case EXK_GROUP: case EXK_SIZEOFTYPE: return o;
    case EXK_CONSTANT: return emitConstant(t, o);
    case EXK_FIELD:
      expEmit(expRowWord(EXP_ROW_FIELD, o));
      // The high half is written first here, the reverse of emit32: extra 0x00020005 gives the
      // words 2 and 5.
      expEmit(int16_t(uint32_t(t->extra) >> 16));
      expEmit(int16_t(t->extra & 0xFFFF));
      return o;
    case EXK_FIELD_REF: {
      int32_t file = int32_t(uint32_t(t->extra) >> 16), field = t->extra & 0xFFFF;
      expEmit(expRowWord(EXP_ROW_OPERAND, expWordType(t->wanted)));
      // The halves are swapped so that emit32 writes the file before the field: file 2 and field 5
      // make 0x00050002, written as 2, 5. The record's type is only ever STRING or NUMBER; the row
      // word carries the wanted type.
      emitOperandRecord((file & 0xFFFF) | (field << 16), OPERAND_FIELD, o == TYPE_STRING ? TYPE_STRING : TYPE_NUMBER, true);
      return o;
    }
    case EXK_VARIABLE: {
      bool text = o == TYPE_STRING;
      expEmit(expRowWord(EXP_ROW_OPERAND, expWordType(t->wanted)));
      emitOperandRecord(t->value, text ? OPERAND_FORM_TEXT : OPERAND_FORM_NUMBER, text ? TYPE_STRING : TYPE_NUMBER, false);
      return o;
    }
    case EXK_OPERAND:
      expEmit(expRowWord(EXP_ROW_OPERAND, expWordType(t->wanted)));
      // The upper half of extra is the operand class; a nonzero lower half marks the operand
      // indirect.
      emitOperandRecord(t->value, int32_t(uint32_t(t->extra) >> 16), o, (t->extra & 0xFFFF) != 0);
      return o;
    case EXK_DATA: case EXK_STORED:
      expEmit(expRowWord(k == EXK_DATA ? EXP_ROW_VARIABLE : EXP_ROW_STORED, o));
      emit32(t->value);
      return o;
    case EXK_SUBTRACT:
      expEmitOp(k, o);
      // The difference of two times is a span, not a time, so the consumer has to convert from
      // TIMESPAN.
      return o == TYPE_TIME || o == TYPE_DATETIME ? TYPE_TIMESPAN : o;
    // The conversion functions write nothing themselves: inference made their type the child's
    // wanted type, so the child's expEmitCoerce has already written the conversion.
    case EXK_STRING: return TYPE_STRING;
    case EXK_DATE: return TYPE_DATE;
    case EXK_INTEGER: return TYPE_INTEGER;
    case EXK_NUMBER: return TYPE_NUMBER;
    case EXK_REAL: return TYPE_REAL;
    case EXK_ROUND:
      // An INTEGER operand has nothing to round and is passed on without code.
      if (o != TYPE_INTEGER) expEmit(expRowWord(EXP_ROW_ROUND, o));
      return TYPE_INTEGER;
    case EXK_LENGTH:
      expEmit(expRowWord(EXP_ROW_LENGTH, TYPE_STRING));
      return TYPE_INTEGER;
    case EXK_OUTPUT:
      expEmit(expRowWord(EXP_ROW_OUTPUT, o));
      return o;
    case EXK_CALL: return emitCall(t);
    case EXK_BYREF:
      expEmitOp(k, o);
      emitOperandRecord(t->value, t->opClass, o, (t->extra & 0xFFFF) != 0);
      return TYPE_VARIANT;
    case EXK_STRUCT_REF: case EXK_ARRAY_REF:
      expEmitOp(k, o);
      emitElementWords(t);
      return o;
    case EXK_ADDRESSOF_STRUCT: case EXK_ADDRESSOF_ARRAY:
      expEmitOp(k, o);
      emitElementWords(t);
      return TYPE_ADDRESS;
    case EXK_STRUCT_REF_SIZE: case EXK_ARRAY_REF_SIZE:
      expEmitOp(k, o);
      emitElementWords(t);
      return TYPE_INTEGER;
    case EXK_STRUCT_REF_BYREF: case EXK_ARRAY_REF_BYREF:
      expEmitOp(k, o);
      emitElementWords(t);
      return TYPE_VARIANT;
    default: break;
  }
  if (k == EXK_ADD || (k >= EXK_MULTIPLY && k <= EXK_ABS) || (k >= 41 && k <= 44) || k == 48 ||
      (k >= 50 && k <= 62) || (k >= 81 && k <= 83) || k == 86 || k == 87) {
    expEmitOp(k, o);
    // Comparisons answer LOGICAL whatever type they compared in; the other kinds answer the type
    // they computed in.
    return (k >= EXK_LT && k <= EXK_NE) ? TYPE_LOGICAL : o;
  }
  if (k >= 32 && k <= 40) {
    expEmitOp(k, o);
    return o;
  }
  // From here most kinds answer a type of their own instead of o. expGenerate converts from that
  // answer, so a wrong type here would drop a needed conversion or add a false one.
  switch (k) {
    case 47: case 131: case 132: case 136: case 137: case 140:
      expEmitOp(k, o);
      return TYPE_LOGICAL;
    case 45: case 49: case 79: case 80: case 84: case 85:
    case 89: case 90: case 91: case 92: case 93: case 94: case 95: case 96: case 97:   // memory
    case 99:
    case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108:    // date fields
    case 110: case 111: case 112: case 113:                                            // span fields
    case 127: case 143: case 151: case 162: case 163: case 164: case 165:
      expEmitOp(k, o);
      return TYPE_INTEGER;
    case 46: case 88: case 141: expEmitOp(k, o); return TYPE_STRING;
    case 98: case 100: expEmitOp(k, o); return TYPE_ADDRESS;
    case 114: case 115: case 116: case 117: expEmitOp(k, o); return TYPE_REAL;
    case 118: expEmitOp(k, o); return TYPE_DATETIME;
    case 130: case 133: expEmitOp(k, o); return TYPE_VARIANT;
    case 138: case 139: case 142: expEmitOp(k, o); return TYPE_ROWID;
    case 144: case 153: case 154: case 155: case 166: case 167: expEmitOp(k, o); return TYPE_ARRAY;
    case 156: case 157: case 158: case 159: case 160: case 161:
      expEmitOp(k, o);
      expEmit(int16_t(cellType(argumentCell(t, 0))));
      return TYPE_INTEGER;
    case 168:
      expEmitOp(k, o);
      // Without a third argument no type word follows, while kinds 169 and 170 write theirs in
      // every case.
      if (const EXPR_TUPLE_T* third = argumentCell(t, 2)) expEmit(int16_t(cellType(third)));
      return TYPE_ARRAY;
    case 169: case 170:
      expEmitOp(k, o);
      expEmit(int16_t(cellType(argumentCell(t, 0))));
      return TYPE_ARRAY;
    case EXK_ISDATEVALID:
      expEmitOp(k, o);
      emitArgumentWords(t);
      return TYPE_LOGICAL;
    case EXK_ADDRESSOF:
      expEmitOp(k, o);
      emitArgumentWords(t);
      return TYPE_ADDRESS;
    case 120: case 121: case 122:
      expEmitOp(k, o);
      emitArgumentWords(t);
      return TYPE_DATETIME;
    case 123: case 124: case 125:
      expEmitOp(k, o);
      emitArgumentWords(t);
      return o == TYPE_TIME ? TYPE_TIME : TYPE_DATETIME;
    case EXK_CONVERT: case EXK_CAST: {
      const EXPR_TUPLE_T* target = argumentCell(t, 1);
      // An error already pending is kept. NO_TYPE makes the following expEmitCoerce write nothing.
      if (!t->first || !target) {
        if (!errState.pending) error(EXP_ERR_NO_ARGUMENT);
        return NO_TYPE;
      }
      const EXPR_TUPLE_T* constant = target->first;
      // The target is read from the constant's text just as inferCall reads it, and a target that
      // is no constant counts as type 0. Both places must agree, or the conversion after this one
      // starts from the wrong type.
      int32_t to = constant && constant->kind == EXK_CONSTANT ? int32_t(strToLong(constant->text)) : 0;
      expEmitOp(k, o);
      expEmit(int16_t(cellType(t->first) & 0x7F));
      return to;
    }
    default: return o;   // kinds without code of their own
  }
}

// The condition's code is already written when this is called. Say the false jump is at index 10
// with its placeholder at 11, the first branch fills 12 to 15 and the jump sits at 16 and 17: the
// first distance is 18 - 11 = 7. A second branch in 18 to 20 makes the other 21 - 17 = 4.
int32_t generateIf(const EXPR_TUPLE_T* t) {
  int32_t wanted = expWordType(t->wanted);
  const EXPR_TUPLE_T* pair = t->next;
  expEmit(expOpWord(EXP_OP_FALSE_JUMP));
  int32_t toElse = expCodeIndex();
  expEmit(0);
  // Both branches are converted to the same type, because the code after the IF cannot know which
  // one ran.
  if (pair) expEmitCoerce(expGenerate(pair->first), wanted);
  expEmit(expOpWord(EXP_OP_JUMP));
  int32_t toEnd = expCodeIndex();
  expEmit(0);
  // Patched after the end jump's placeholder is written, so that a false condition lands beyond
  // that jump.
  expPatchJump(toElse);
  if (pair) expEmitCoerce(expGenerate(pair->next), wanted);
  expPatchJump(toEnd);
  return wanted;
}

int32_t generateLogic(const EXPR_TUPLE_T* t) {
  expEmit(expOpWord(t->kind == EXK_AND ? EXP_OP_AND_JUMP : EXP_OP_OR_JUMP));
  int32_t toEnd = expCodeIndex();
  expEmit(0);
  int32_t right = expGenerate(t->next);
  // INTEGER and ADDRESS serve as LOGICAL unconverted. Any conversion written here lies before the
  // jump target, so a skipped right side skips it as well.
  if (right >= 0 && right != int32_t(EXP_TYPE_NONE) && right != TYPE_LOGICAL && right != TYPE_INTEGER &&
      right != TYPE_ADDRESS)
    expEmitConvert(right, TYPE_LOGICAL);
  expPatchJump(toEnd);
  int32_t wanted = expWordType(t->wanted);
  // This follows the patched target, so the result is converted whether or not the right side ran.
  expEmitCoerce(TYPE_LOGICAL, wanted);
  return wanted;
}
}  // namespace

// Kinds below 32 carry the type in the low five bits: kind 3 with type 2 gives 98. From 32 on the
// word has no place for a type, and it is ignored.
void expEmitOp(int32_t kind, int32_t type) {
  if (kind < 32)
    expEmit(int16_t(kind * 32 + (type & 31)));
  else
    expEmit(expOpWord(kind));
}

void expEmitConvert(int32_t from, int32_t to) {
  if (from == to) return;
  // The target type is put on the stack above the value as an INTEGER constant, and the source
  // type follows the operation as a plain word. CONVERT and CAST use the same layout.
  expEmit(expRowWord(EXP_ROW_CONSTANT, TYPE_INTEGER));
  emit32(to);
  expEmit(expOpWord(EXP_OP_CONVERT));
  expEmit(int16_t(from));
}

void expEmitCoerce(int32_t r, int32_t wanted) {
  // The range test also lets NO_TYPE through without code, so a tuple that failed adds no
  // conversion.
  if (r == wanted || r < 0 || r >= TYPE_COUNT || wanted < 0 || wanted >= TYPE_COUNT) return;
  switch (wanted) {
    case TYPE_STRING: break;
    case TYPE_NUMBER: if (r == TYPE_DATE) return; break;
    case TYPE_DATE: if (r == TYPE_NUMBER) return; break;
    // These three share one 32-bit form, so a change among them needs no code.
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_ADDRESS:
      if (r == TYPE_INTEGER || r == TYPE_LOGICAL || r == TYPE_ADDRESS) return;
      break;
    default: break;
  }
  expEmitConvert(r, wanted);
}

int32_t expGenerate(EXPR_TUPLE_T* t) {
  if (!t) return NO_TYPE;
  if (t->kind == EXK_IF) {
    // The condition is not converted here; inference has already asked it for LOGICAL.
    expGenerate(t->first);
    return generateIf(t);
  }
  int32_t left = expGenerate(t->first);
  // With any other left type both sides are generated and the operation follows them, so the right
  // side is then not skipped.
  if ((t->kind == EXK_AND || t->kind == EXK_OR) && left == TYPE_LOGICAL) return generateLogic(t);
  expGenerate(t->next);
  int32_t r = emitKind(t, expWordType(t->opType));
  // CONVERT and CAST produce their target type; the consumer's type follows.
  expEmitCoerce(r, expWordType(t->wanted));
  return expWordType(t->wanted);
}

// The save and restore words depend on the same flag, taken before generation, so they come in
// pairs around the program.
int32_t expGenProgram(EXPR_TUPLE_T* root) {
  bool calls = expParser.messageCalls != 0;
  if (calls) expEmit(expOpWord(EXP_OP_SAVE_ARGUMENT_COUNT));
  int32_t type = expGenerate(root);
  if (type >= 0 && type < TYPE_COUNT) expEmit(expRowWord(EXP_ROW_OUTPUT, type));
  if (calls) expEmit(expOpWord(EXP_OP_RESTORE_ARGUMENT_COUNT));
  expEmit(0);
  return type;
}

int32_t expCompileText(const char* text, int32_t type, int restricted) {
  // Remembered because only an error raised by this parse may be turned into a refusal; an earlier
  // one stays pending.
  bool pendingBefore = errState.pending != 0;
  expParser.restricted = uint8_t(restricted ? 1 : 0);
  expParser.refused = 0;
  EXPR_TUPLE_T* root = expParseText(text, type);
  // In restricted mode every failure is the conversion's: 4381, quietly.
  if (expParser.restricted && !pendingBefore && errState.pending && !errIsFatal(errState.number)) {
    // The parse's own error is cleared first, so that expRefuse starts from a clean state.
    errClear();
    expParser.refused = 0;
    expRefuse();
  }
  int32_t result = type;
  // Nothing has been emitted at this point, which expEvalTextAs takes as an empty value of the
  // wanted type.
  if (expParser.refused) {
    expFreeTree(root);
    expParser.restricted = 0;
    return 0;
  }
  if (!errState.pending) result = expGenProgram(root);
  // After a successful program these words lie behind its ending 0 and are not reached. After a
  // failed parse with a type of 0 or more they are the only words emitted.
  if (result >= 0) {
    expEmit(FAILED_PARSE_WORD);
    expEmit(0);
  } else {
    result = 0;
  }
  // The tree is freed only now, because constants are read from its text during generation.
  expFreeTree(root);
  expParser.restricted = 0;
  return result;
}

void expSetOptionSwitch(int32_t value) { optionSwitch = value; }
int32_t expOptionSwitch() { return optionSwitch; }
