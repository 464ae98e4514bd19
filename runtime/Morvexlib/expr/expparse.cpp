// The expression parser: one recursive-descent module over the one scanner
// state. Operators by precedence, operands, names (symbols, type names,
// built-ins with their special forms, program messages) and arguments.
#include <cstdio>
#include <cstring>

#include "dbneeds.h"
#include "expparsepriv.h"
#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"
#include "sysstubs.h"
#include "value.h"

namespace {
// Turns an expression text into a tree of tuples and hands it to type inference. expParseText
// resets the shared state and calls expParseExpression, which alternates between parseOperand and
// scanOperator and folds operators by precedence; operands recurse into it for parentheses,
// arguments and symbol texts. The cursor and token in expScan and the flags in expParser are
// shared by all levels, so a name needed later is copied before parsing goes on. After an error or
// refusal expParseStopped is true, the levels unwind, and the tree may be partial or contain null
// operands.
enum : int32_t { PENDING_MAX = 8, OPERATOR_ITEM = -2, OPERATOR_NONE = -1 };
enum : uint32_t { TEXT_SPARE = 2 };   // room for a sign put in front of a constant's text

// ORed into the opType of number and hexadecimal literals beside the literal's own type.
// TYPE_STRING is not in the set.
constexpr uint32_t SET_B = expSetBit(TYPE_NUMBER) | expSetBit(TYPE_DATE) | expSetBit(TYPE_INTEGER) |
                           expSetBit(TYPE_BIGINT) | expSetBit(TYPE_REAL) | expSetBit(TYPE_ADDRESS) |
                           expSetBit(TYPE_FLOAT) | expSetBit(TYPE_CHAR) | expSetBit(TYPE_UCHAR) |
                           expSetBit(TYPE_SHORT) | expSetBit(TYPE_USHORT) | expSetBit(TYPE_UINTEGER) |
                           expSetBit(TYPE_UBIGINT) | expSetBit(TYPE_CURRENCY) | expSetBit(TYPE_DECIMAL);

struct OPERATOR_WORD_T {
  const char* word;
  int32_t kind;
};
// Compared with a token that expScanWord has upper-cased, so "and" matches "AND". ITEM is missing
// here because scanOperator tests it first and returns a marker instead of a kind.
const OPERATOR_WORD_T OPERATOR_WORDS[] = {
    {"IAND", EXK_IAND}, {"IOR", EXK_IOR}, {"AND", EXK_AND}, {"OR", EXK_OR}, {"MIN", EXK_MIN},
    {"MAX", EXK_MAX}, {"LT", EXK_LT}, {"LE", EXK_LE}, {"EQ", EXK_EQ}, {"GE", EXK_GE},
    {"GT", EXK_GT}, {"NE", EXK_NE}, {"MATCHES", EXK_MATCHES}, {"CONTAINS", EXK_CONTAINS},
};

// Overloaded array functions: the kind by the number of arguments given.
struct ARRAY_FORM_T {
  int32_t kind, baseCount, baseKind, extendedCount, extendedKind;
};
// EXK_SORTARRAY, for example, becomes kind 153 with one argument and 154 with three; two arguments
// are an error in parseArrayFunction.
const ARRAY_FORM_T ARRAY_FORMS[] = {
    {EXK_SORTARRAY, 1, 153, 3, 154},         {EXK_RESIZEARRAY, 2, 144, 3, 168},
    {EXK_BINARYSEARCHARRAY, 2, 156, 4, 157}, {EXK_COUNTARRAY, 2, 158, 4, 159},
    {EXK_SEARCHARRAY, 2, 160, 4, 161},       {EXK_FILLARRAY, 2, 169, 4, 170},
    {EXK_MINARRAY, 1, 162, 3, 163},          {EXK_MAXARRAY, 1, 164, 3, 165},
};

// A smaller number binds more tightly. Arithmetic operators all share level 0 and group from the
// left, so 2 + 3 * 4 is (2 + 3) * 4 = 20.
int precedence(int32_t kind) {
  if (kind >= EXK_LT && kind <= EXK_NE) return 2;
  if (kind == EXK_AND || kind == EXK_OR) return 3;
  return 0;
}

// Kinds the inference types as binary or unary operators: the only ones a
// "$" operator may name.
bool isOperatorKind(int32_t kind) {
  return (kind >= EXK_ADD && kind <= EXK_OUTPUT) || kind == EXK_POWER || kind == EXK_AND || kind == EXK_OR ||
         kind == EXK_MATCHES || kind == EXK_CONTAINS;
}

// The right operand hangs on next, the same link that chains argument cells. An operator tuple
// therefore cannot be put into an argument list directly and needs a cell of its own.
EXPR_TUPLE_T* binary(int32_t kind, EXPR_TUPLE_T* left, EXPR_TUPLE_T* right) {
  EXPR_TUPLE_T* t = expNewTuple(kind);
  t->first = left;
  t->next = right;
  return t;
}

EXPR_TUPLE_T* parseOperand();

void refuseUnlessArithmetic(int32_t kind) {
  if (expParser.restricted && !(kind >= EXK_ADD && kind <= EXK_DIVIDE)) expRefuse();
}

// Returns the kind with the cursor past the operator, OPERATOR_ITEM for the word ITEM, or
// OPERATOR_NONE after an error or refusal. For two-character operators the case steps over the
// first character and the common increment at the end over the second.
int32_t scanOperator() {
  expSkipBlanks();
  const char* start = expScan.cursor;
  char c = expCurrent();
  int32_t kind = OPERATOR_NONE;
  switch (c) {
    case '^': kind = EXK_POWER; break;
    case '+': kind = EXK_ADD; break;
    case '-': kind = EXK_SUBTRACT; break;
    case '*': kind = EXK_MULTIPLY; break;
    case '/': kind = EXK_DIVIDE; break;
    case '<':
      kind = start[1] == '=' ? EXK_LE : start[1] == '>' ? EXK_NE : EXK_LT;
      if (kind != EXK_LT) ++expScan.cursor;
      break;
    case '=':
      // Both spellings are taken: "=<" means the same as "<=", and "=>" the same as ">=".
      kind = start[1] == '<' ? EXK_LE : start[1] == '>' ? EXK_GE : EXK_EQ;
      if (kind != EXK_EQ) ++expScan.cursor;
      break;
    case '>':
      kind = start[1] == '=' ? EXK_GE : EXK_GT;
      if (kind != EXK_GT) ++expScan.cursor;
      break;
    case '$':
      if (start[1]) {
        // The kind is the character's code less 31, so "!" (33) names kind 2. isOperatorKind then
        // rejects kinds that the inference could not type as an operator.
        kind = int32_t(uint8_t(start[1])) - 31;
        ++expScan.cursor;
        if (!isOperatorKind(kind)) {
          char text[3] = {'$', start[1], 0};
          ++expScan.cursor;
          errorWithText(EXP_ERR_OPERATOR, text);
          return OPERATOR_NONE;
        }
      }
      break;
    default:
      if (expIsLetter(c)) {
        expScanWord();
        if (std::strcmp(expScan.token, "ITEM") == 0) return OPERATOR_ITEM;
        for (const OPERATOR_WORD_T& w : OPERATOR_WORDS)
          if (std::strcmp(expScan.token, w.word) == 0) {
            refuseUnlessArithmetic(w.kind);
            return w.kind;
          }
        if (expParser.restricted)
          expRefuse();
        else
          errorWithText(EXP_ERR_OPERATOR, expScan.token);
        return OPERATOR_NONE;
      }
      break;
  }
  if (kind == OPERATOR_NONE) {
    char text[2] = {c, 0};
    if (expParser.restricted)
      expRefuse();
    else
      errorWithText(EXP_ERR_OPERATOR, text);
    return OPERATOR_NONE;
  }
  ++expScan.cursor;
  refuseUnlessArithmetic(kind);
  return kind;
}

// A constant's text negated: a leading "-" becomes a blank, a leading blank
// "-", otherwise "-" is put in front (constants have room for it).
void negateText(EXPR_TUPLE_T* t) {
  if (t->text[0] == '-') {
    t->text[0] = ' ';
  } else if (t->text[0] == ' ') {
    t->text[0] = '-';
  } else {
    // The move includes the terminator. Sign and terminator are the two spare bytes of
    // expNewTuple, and one sign is all that is ever added: repeated negation turns "5" into "-5",
    // then " 5", then "-5" again.
    std::memmove(t->text + 1, t->text, std::strlen(t->text) + 1);
    t->text[0] = '-';
  }
}

EXPR_TUPLE_T* numberLiteral() {
  int32_t type = expScanNumber();
  // TYPE_STRING as the answer means that the scanned text did not form a number.
  if (type == TYPE_STRING) {
    errorWithText(EXP_ERR_NAME, expScan.token);
    return nullptr;
  }
  EXPR_TUPLE_T* t = expNewConstant(type, expScan.token, uint32_t(expScan.tokenLength));
  t->opType |= SET_B;
  if (type == TYPE_DATE) expMarkFixed(t);
  return t;
}

EXPR_TUPLE_T* hexLiteral() {
  ++expScan.cursor;
  int32_t v = expScanHex();
  char text[16];
  // The constant carries decimal text: "$FF" becomes "255", and "$FFFFFFFF" becomes "-1" because
  // the value is a signed 32-bit integer.
  int n = std::snprintf(text, sizeof text, "%d", int(v));
  EXPR_TUPLE_T* t = expNewConstant(TYPE_INTEGER, text, uint32_t(n));
  t->opType |= SET_B;
  return t;
}

EXPR_TUPLE_T* stringLiteral() {
  char quote = expCurrent();
  const char* start = ++expScan.cursor;
  // There are no escapes: the text ends at the next quote of the same sort, so the other quote may
  // stand inside. Without a closing quote it runs to the end of the expression.
  const char* end = std::strchr(start, quote);
  if (!end) end = start + std::strlen(start);
  expScan.cursor = *end ? end + 1 : end;
  size_t length = size_t(end - start);
  // Only the stored constant is shortened; the cursor is already behind the whole literal.
  if (length > VAL_STRING_CAPACITY) length = VAL_STRING_CAPACITY;
  return expNewConstant(TYPE_STRING, start, uint32_t(length));
}

// The operand is parsed as usual and its kind then switched in place, so only data, structure and
// array references can be passed by reference.
EXPR_TUPLE_T* byReference() {
  ++expScan.cursor;
  EXPR_TUPLE_T* t = parseOperand();
  if (!t) return nullptr;
  switch (t->kind) {
    case EXK_DATA: case EXK_OPERAND: t->kind = EXK_BYREF; break;
    case EXK_STRUCT_REF: t->kind = EXK_STRUCT_REF_BYREF; break;
    case EXK_ARRAY_REF: t->kind = EXK_ARRAY_REF_BYREF; break;
    default: if (!errState.pending) error(EXP_ERR_NAME); break;
  }
  return t;
}

// Skips the noise word ITEM right after an argument comma.
void skipItemWord() {
  expSkipBlanks();
  const char* p = expScan.cursor;
  // The test of p[4] keeps longer names whole: "ITEMCOUNT" is left alone, "ITEM x" loses its first
  // word.
  if (expUpper(p[0]) == 'I' && expUpper(p[1]) == 'T' && expUpper(p[2]) == 'E' && expUpper(p[3]) == 'M' &&
      !expIsNameChar(p[4]))
    expScan.cursor += 4;
}

// The argument's own next may hold its right operand, so each argument gets a wrapping cell and
// the cells are chained instead. last points to the newest cell and must start as null for every
// call tuple. A null argument still gets a cell and is counted.
void addArgument(EXPR_TUPLE_T* call, EXPR_TUPLE_T** last, EXPR_TUPLE_T* argument) {
  if (argument && argument->kind >= EXK_ADD) expMarkFixed(argument);
  EXPR_TUPLE_T* cell = expWrapCell(argument);
  if (*last)
    (*last)->next = cell;
  else
    call->first = cell;
  *last = cell;
  ++call->argCount;
}

// "(" x ")" of a form that takes exactly one argument.
EXPR_TUPLE_T* singleArgument() {
  expSkipBlanks();
  expExpectChar('(');
  EXPR_TUPLE_T* x = expParseExpression();
  expExpectChar(')');
  return x;
}

EXPR_TUPLE_T* callOf(int32_t kind, EXPR_TUPLE_T* argument) {
  EXPR_TUPLE_T* call = expNewTuple(kind);
  EXPR_TUPLE_T* last = nullptr;
  addArgument(call, &last, argument);
  return call;
}

// Sets both the type the tuple has and the type wanted from it, each with the fixed bit.
void typeFixed(EXPR_TUPLE_T* t, int32_t type) {
  t->opType = uint32_t(type) | EXP_FIXED;
  t->wanted = uint32_t(type) | EXP_FIXED;
}

EXPR_TUPLE_T* parseIf() {
  expSkipBlanks();
  expExpectChar('(');
  EXPR_TUPLE_T* condition = expParseExpression();
  expExpectChar(',');
  EXPR_TUPLE_T* then = expParseExpression();
  expMarkFixed(then);
  expExpectChar(',');
  EXPR_TUPLE_T* otherwise = expParseExpression();
  expExpectChar(')');
  EXPR_TUPLE_T* t = expNewTuple(EXK_IF);
  t->first = condition;
  // A tuple has two links, so the condition takes first and the two branches share a PAIR tuple on
  // next.
  t->next = binary(EXK_PAIR, then, otherwise);
  return t;
}

EXPR_TUPLE_T* parseAddressOf() {
  EXPR_TUPLE_T* x = singleArgument();
  EXPR_TUPLE_T* t;
  // A structure or array reference is a complete tuple already, so its kind is switched in place;
  // anything else becomes the single argument of a call tuple.
  if (x && x->kind == EXK_STRUCT_REF) {
    t = x;
    t->kind = EXK_ADDRESSOF_STRUCT;
  } else if (x && x->kind == EXK_ARRAY_REF) {
    t = x;
    t->kind = EXK_ADDRESSOF_ARRAY;
  } else {
    t = callOf(EXK_ADDRESSOF, x);
  }
  typeFixed(t, TYPE_ADDRESS);
  return t;
}

// Takes an operand of type ARRAY and, like parseAddressOf, rewrites a reference in place or wraps
// anything else in a call. The result is typed as INTEGER.
EXPR_TUPLE_T* parseSizeOfArray() {
  EXPR_TUPLE_T* x = singleArgument();
  if (!x) return nullptr;
  if (expWordType(x->opType) != TYPE_ARRAY && !errState.pending)
    errorWithText(EXP_ERR_NAME, EXP_NOT_ARRAY_TEXT);
  EXPR_TUPLE_T* t;
  if (x->kind == EXK_STRUCT_REF) {
    t = x;
    t->kind = EXK_STRUCT_REF_SIZE;
  } else if (x->kind == EXK_ARRAY_REF) {
    t = x;
    t->kind = EXK_ARRAY_REF_SIZE;
  } else {
    t = callOf(EXK_SIZEOFARRAY, x);
  }
  typeFixed(t, TYPE_INTEGER);
  return t;
}

EXPR_TUPLE_T* parseSizeOfType() {
  expSkipBlanks();
  expExpectChar('(');
  expSkipBlanks();
  expScanWord();
  char name[EXP_TOKEN_MAX + 1];
  // The name has to be copied here because expExpectChar appends the expected character to the
  // token.
  std::memcpy(name, expScan.token, size_t(expScan.tokenLength) + 1);
  expSkipBlanks();
  expExpectChar(')');
  if (errState.pending) return nullptr;
  // -1 stands for "not found", which keeps it apart from a size of 0. Built-in type names are
  // tried before structure names, and the size found becomes an INTEGER constant at parse time.
  int32_t size = -1;
  int32_t type = expTypeFromName(name);
  if (type >= 0) {
    size = int32_t(valTypeSize(type));
  } else if (uint32_t offset = sdtFindByName(name)) {
    if (const uint8_t* desc = sdtDescAt(offset)) size = int32_t(sdtSize(desc));
  }
  if (size < 0) {
    if (!errState.pending) errorWithText(EXP_ERR_NAME, name);
    return nullptr;
  }
  char text[16];
  int n = std::snprintf(text, sizeof text, "%d", int(size));
  EXPR_TUPLE_T* t = expNewConstant(TYPE_INTEGER, text, uint32_t(n));
  expMarkFixed(t);
  return t;
}

EXPR_TUPLE_T* parseArrayFunction(const ARRAY_FORM_T& form) {
  // The tuple starts with the base kind, since the number of arguments is known only after they
  // are parsed.
  EXPR_TUPLE_T* t = expNewTuple(form.baseKind);
  expParseArguments(t, -1);
  if (t->argCount == form.extendedCount)
    t->kind = form.extendedKind;
  else if (t->argCount != form.baseCount && !errState.pending)
    error(EXP_ERR_ARGUMENTS);
  return t;
}

EXPR_TUPLE_T* parseBuiltin(int32_t kind) {
  switch (kind) {
    case EXK_IF: return parseIf();
    case EXK_ADDRESSOF: return parseAddressOf();
    case EXK_SIZEOFARRAY: return parseSizeOfArray();
    case EXK_SIZEOFTYPE: return parseSizeOfType();
    default: break;
  }
  for (const ARRAY_FORM_T& form : ARRAY_FORMS)
    if (form.kind == kind) return parseArrayFunction(form);
  EXPR_TUPLE_T* t = expNewTuple(kind);
  // Kinds up to 40 take one argument; for the others the signature gives the count.
  expParseArguments(t, kind <= 40 ? 1 : expSignature(kind)->argCount);
  return t;
}

EXPR_TUPLE_T* parseCall(int32_t m, bool parenthesis) {
  ++expParser.messageCalls;
  EXPR_TUPLE_T* t = expNewTuple(EXK_CALL);
  t->value = m;
  typeFixed(t, msgPatternResult(m));
  // Without parentheses such a message keeps argCount 0, and expPrepareCalls supplies the target
  // object later.
  if (!parenthesis && m > 0 && (m & MSG_IMPLICIT_TARGET_BIT)) return t;
  expParseArguments(t, -1);
  // Only the last argument reaches a built-in message as its pending
  // argument; with more the object named in the text would not be reached.
  if (msgPatternArgs(m)->send && msgIsBuiltinRange(m) && t->argCount >= 3 && !errState.pending)
    error(EXP_ERR_ARGUMENTS);
  return t;
}

// A symbol's text parsed in place of its name.
EXPR_TUPLE_T* parseSymbolText(const char* symbol, const char* name) {
  // The symbol lies in the shared lookup buffer, which a name inside the text would overwrite, so
  // it is copied before parsing.
  char text[EXP_TOKEN_MAX + 1];
  std::snprintf(text, sizeof text, "%s", symbol);
  const char* saved = expScan.cursor;
  expScan.cursor = text;
  // The text is parsed as an expression of its own, not pasted in: with a symbol "1+2", SYM * 3 is
  // (1 + 2) * 3 = 9. A symbol that names itself is ended by the depth limit in parseOperand.
  EXPR_TUPLE_T* t = expParseExpression();
  expSkipBlanks();
  if ((expCurrent() || expParser.itemComma) && !expParseStopped()) errorWithText(EXP_ERR_NAME, name);
  expParser.itemComma = 0;
  // Must happen before returning, since the cursor would otherwise point into the local text.
  // Constants hold copies, so the tree does not depend on it.
  expScan.cursor = saved;
  return t;
}

// Resolution order matters. A name without parenthesis and message is tried as a symbol, then as a
// type name, which yields the type's number as an INTEGER constant. In the other cases a built-in
// wins over a message of the same name, and a name that is neither is an error.
EXPR_TUPLE_T* parseName() {
  if (expParser.restricted) {
    expRefuse();
    return nullptr;
  }
  int32_t m = expScanName();
  if (expParseStopped()) return nullptr;
  char name[EXP_TOKEN_MAX + 1];
  // Parsing a symbol text or arguments overwrites the token, while the name is still needed for
  // error texts.
  std::memcpy(name, expScan.token, size_t(expScan.tokenLength) + 1);
  if (name[0] == 0) {
    char text[2] = {expCurrent(), 0};
    errorWithText(EXP_ERR_NAME, text);
    return nullptr;
  }
  const char* p = expScan.cursor;
  while (*p >= 1 && *p <= ' ') ++p;
  bool parenthesis = *p == '(';
  if (m == 0 && !parenthesis) {
    if (const char* symbol = expLookupSymbol(name)) return parseSymbolText(symbol, name);
    int32_t type = expTypeFromName(name);
    if (type >= 0) {
      char text[8];
      int n = std::snprintf(text, sizeof text, "%d", int(type));
      return expNewConstant(TYPE_INTEGER, text, uint32_t(n));
    }
    errorWithText(EXP_ERR_NAME, name);
    return nullptr;
  }
  int32_t kind = expBuiltinKind(name);
  if (kind >= 0) return parseBuiltin(kind);
  if (m != 0) return parseCall(m, parenthesis);
  errorWithText(EXP_ERR_UNKNOWN, name);
  return nullptr;
}

EXPR_TUPLE_T* parseOperandBody() {
  expSkipBlanks();
  char c = expCurrent();
  if (c == '(') {
    ++expScan.cursor;
    EXPR_TUPLE_T* inner = expParseExpression();
    expExpectChar(')');
    // Marked so that the inference sees the parenthesised part as fixed.
    expMarkFixed(inner);
    return inner;
  }
  // The test against 0 keeps the end of the text from passing as a number when no decimal
  // separator is set.
  if (expIsDigit(c) || (c == numGetDecimalSeparator() && c != 0)) return numberLiteral();
  if (c == '$') return hexLiteral();
  if (c == '"' || c == '\'') return stringLiteral();
  if (c == '-') {
    ++expScan.cursor;
    expSkipBlanks();
    // "-5" becomes the constant "-5", but "-(5)" stays a NEGATE tuple over the constant. The minus
    // takes just the next operand, so -2 ^ 2 is (-2) ^ 2.
    bool parenthesised = expCurrent() == '(';
    EXPR_TUPLE_T* inner = parseOperand();
    if (!parenthesised && inner && inner->kind == EXK_CONSTANT && expWordType(inner->opType) != TYPE_STRING) {
      negateText(inner);
      return inner;
    }
    EXPR_TUPLE_T* t = expNewTuple(EXK_NEGATE);
    t->first = inner;
    return t;
  }
  if (c == '&' || c == '|') {
    if (expParser.restricted) {
      expRefuse();
      return nullptr;
    }
    if (c == '&') return byReference();
    ++expScan.cursor;
    return expParseReference();
  }
  return parseName();
}

// Parentheses, signs, arguments and symbol texts all nest through here, so this one counter bounds
// the recursion of the parser. The decrement has to follow the body on every path, or later
// operands would meet the limit too early.
EXPR_TUPLE_T* parseOperand() {
  if (expParseStopped()) return nullptr;
  if (expParser.depth >= EXP_NEST_MAX) {
    error(EXP_ERR_NAME);
    return nullptr;
  }
  ++expParser.depth;
  EXPR_TUPLE_T* t = parseOperandBody();
  --expParser.depth;
  return t;
}
}  // namespace

// ---- Tuples -------------------------------------------------------------------------

EXPR_TUPLE_T* expNewTuple(int32_t kind, uint32_t textLength) {
  // The tree walks recurse on the tuples: one parse makes a bounded number.
  if (++expParser.tuples > EXP_TUPLES_MAX && !errState.pending) error(EXP_ERR_NAME);
  EXPR_TUPLE_T* t = nullptr;
  // The text lies behind the structure in the same block. Zero filling gives null links, an
  // argCount of 0 and an opType of 0, which callers and expMarkFixed rely on.
  mx_newzero(&t, sizeof(EXPR_TUPLE_T) + textLength + TEXT_SPARE);
  if (!t) sysFatalError("Expparse", __LINE__, "newtuple != ((void *)0)");
  if (t) t->kind = kind;
  return t;
}

EXPR_TUPLE_T* expNewConstant(int32_t type, const char* text, uint32_t length) {
  EXPR_TUPLE_T* t = expNewTuple(EXK_CONSTANT, length);
  if (!t) return nullptr;
  t->opType = uint32_t(type);
  t->wanted = uint32_t(type);
  t->extra = type;
  // Copies by length, because a string literal points into the source text and has no terminator
  // of its own there.
  std::memcpy(t->text, text, length);
  t->text[length] = 0;
  return t;
}

EXPR_TUPLE_T* expWrapCell(EXPR_TUPLE_T* argument) {
  EXPR_TUPLE_T* cell = expNewTuple(EXK_GROUP);
  if (cell) cell->first = argument;
  return cell;
}

void expMarkFixed(EXPR_TUPLE_T* tuple) {
  if (!tuple) return;
  // An operator or call the inference has still to type is marked "no type
  // yet": the fixed bit alone would read as a STRING of its own.
  if (tuple->kind > EXK_STORED && tuple->opType == 0) tuple->opType = EXP_TYPE_NONE;
  tuple->opType |= EXP_FIXED;
}

// Follows both links, so a tuple may hang in only one place of the tree; one that is shared would
// be freed twice.
void expFreeTree(EXPR_TUPLE_T* tuple) {
  if (!tuple) return;
  expFreeTree(tuple->first);
  expFreeTree(tuple->next);
  mx_free(&tuple);
}

// ---- Scanner ------------------------------------------------------------------------

void expExpectChar(char c) {
  // Even after a mismatch the cursor moves on by one character, though not past the terminator. A
  // comma given as ITEM consumes nothing, because scanOperator has already read the word.
  char found = expCurrent();
  bool item = expParser.itemComma != 0;
  if (item) {
    found = ',';   // ITEM in operator position stands for a comma
    expParser.itemComma = 0;
  }
  if (found != c && !errState.pending) {
    char extra[24];
    std::snprintf(extra, sizeof extra, "%c expected %c", found, c);
    errorWithText(EXP_ERR_MISSING, extra);
  }
  if (expScan.tokenLength < int32_t(EXP_TOKEN_MAX)) {
    expScan.token[expScan.tokenLength++] = c;
    expScan.token[expScan.tokenLength] = 0;
  }
  if (!item && expCurrent()) ++expScan.cursor;
}

// ---- Expressions --------------------------------------------------------------------

EXPR_TUPLE_T* expParseExpression() {
  // There is one more operand than operators: operators[i] stands between operands[i] and
  // operands[i + 1].
  EXPR_TUPLE_T* operands[PENDING_MAX + 1];
  int32_t operators[PENDING_MAX];
  int32_t n = 0;
  operands[0] = parseOperand();
  for (;;) {
    expSkipBlanks();
    char c = expCurrent();
    // Closing characters and commas are left for the caller, which knows whether they belong
    // there.
    if (c == 0 || c == ')' || c == ']' || c == ',' || expParseStopped()) break;
    int32_t kind = scanOperator();
    if (kind == OPERATOR_ITEM) {
      expParser.itemComma = 1;
      break;
    }
    if (kind == OPERATOR_NONE || expParseStopped()) break;
    operators[n] = kind;
    operands[n + 1] = parseOperand();
    ++n;
    // The older operator binds first unless the newer binds more tightly.
    while (n >= 2 && precedence(operators[n - 2]) <= precedence(operators[n - 1])) {
      // In 1 + 2 < 3 the "<" arrives with "+" pending, and 0 <= 2 folds 1 + 2 first. In 1 < 2 + 3
      // the test 2 <= 0 fails, so both operators stay pending.
      operands[n - 2] = binary(operators[n - 2], operands[n - 2], operands[n - 1]);
      operands[n - 1] = operands[n];
      operators[n - 2] = operators[n - 1];
      --n;
    }
    if (n == PENDING_MAX) {   // three precedence levels keep at most four pending
      operands[n - 1] = binary(operators[n - 1], operands[n - 1], operands[n]);
      --n;
    }
  }
  // What is still pending binds more tightly towards the end, so folding runs backwards: 2 + 3
  // first, then 1 < 5.
  for (; n > 0; --n) operands[n - 1] = binary(operators[n - 1], operands[n - 1], operands[n]);
  return operands[0];
}

void expParseArguments(EXPR_TUPLE_T* call, int32_t count) {
  expSkipBlanks();
  expExpectChar('(');
  EXPR_TUPLE_T* last = nullptr;
  if (count < 0) {
    expSkipBlanks();
    if (expCurrent() != ')') {
      for (;;) {
        // At least one expression is expected once the list is not "()", and each comma or ITEM
        // calls for another.
        addArgument(call, &last, expParseExpression());
        if (expParseStopped()) break;
        expSkipBlanks();
        if (expParser.itemComma) {
          expParser.itemComma = 0;
          continue;
        }
        if (expCurrent() != ',') break;
        ++expScan.cursor;
      }
    }
  } else {
    // With a fixed count the commas are demanded, so too few arguments fail at the comma and too
    // many at the closing parenthesis.
    for (int32_t i = 0; i < count && !expParseStopped(); ++i) {
      if (i > 0) {
        expExpectChar(',');
        skipItemWord();
      }
      addArgument(call, &last, expParseExpression());
    }
  }
  expExpectChar(')');
}

// Not reentrant: it resets the state that all levels share, which is why symbol texts go through
// parseSymbolText instead. The restricted flag is not reset and has to be set before the call. A
// null text is parsed as an empty one, which is an error or a refusal.
EXPR_TUPLE_T* expParseText(const char* text, int32_t type) {
  expScan.cursor = text ? text : "";
  expScan.tokenLength = 0;
  expScan.token[0] = 0;
  expParser.messageCalls = 0;
  expParser.depth = 0;
  expParser.tuples = 0;
  expParser.itemComma = 0;
  expParser.refused = 0;         // a refusal belongs to the text that met it
  expParser.classes = nullptr;   // read afresh: the settings file may change them
  expParser.upper = nullptr;
  EXPR_TUPLE_T* root = expParseExpression();
  expSkipBlanks();
  // Text left after a complete expression is an error: "1+2)" stops at the parenthesis with a
  // finished tree.
  if ((expCurrent() || expParser.itemComma) && !expParseStopped()) {
    if (expParser.restricted)
      expRefuse();
    else
      error(EXP_ERR_NAME);
  }
  expParser.itemComma = 0;
  // Must run before the inference, so that the target objects added to calls are typed with the
  // rest of the tree.
  expPrepareCalls(root);
  expInferTypes(root, type);
  // A negative type leaves the root's wanted type as the inference set it.
  if (root && type >= 0) root->wanted = expWordWithType(root->wanted, type) & ~uint32_t(EXP_FIXED);
  return root;
}

void expPrepareCalls(EXPR_TUPLE_T* t) {
  if (!t) return;
  expPrepareCalls(t->first);
  expPrepareCalls(t->next);
  // Covers a name without parentheses as well as one with empty ones, since both leave argCount at
  // 0.
  if (t->kind != EXK_CALL || t->argCount != 0) return;
  if (!(t->value == 0 || (t->value > 0 && (t->value & MSG_IMPLICIT_TARGET_BIT)))) return;
  // The implicit target: the object in system integer 85.
  EXPR_TUPLE_T* object = expNewTuple(EXK_DATA);
  object->value = EXP_IMPLICIT_OBJECT;
  object->opType = object->wanted = TYPE_INTEGER;
  object->opClass = OPERAND_SYSINT;
  // Wrapped in a cell and counted like a parsed argument, so later passes see an ordinary call
  // with one argument.
  t->first = expWrapCell(object);
  t->argCount = 1;
}
