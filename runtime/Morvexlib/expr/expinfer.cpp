// Type inference over the tuple tree: for every tuple the type it computes
// in (its operation type) and the type its consumer needs (its wanted type),
// from the signature table, the promotion ranks and the DATE rule.
#include "expparse.h"
#include "expr.h"
#include "number.h"

namespace {
constexpr int32_t NO_TYPE = -1;

int32_t rankOf(int32_t t) { return t >= 0 && t < TYPE_COUNT ? expTypeRank[t] : 0; }

bool accepts(uint32_t word, int32_t t) { return (word & expSetBit(t)) != 0; }

// The word gains another's fixed bit and set; its type id comes from the
// other word only while it has none of its own (a fresh tuple, or one the
// parser marked fixed before it had a type).
uint32_t gain(uint32_t word, uint32_t other) {
  if (word == 0) return other;
  if (expWordType(word) == int32_t(EXP_TYPE_NONE)) return other | (word & ~EXP_TYPE_MASK);
  return word | (other & ~EXP_TYPE_MASK);
}

uint32_t withType(uint32_t word, int32_t t) { return expWordWithType(word, t) & ~uint32_t(EXP_FIXED); }

bool isBinaryInferred(int32_t k) {
  return k < 32 || k == EXK_POWER || k == EXK_PAIR || k == EXK_AND || k == EXK_OR || k == EXK_MATCHES ||
         k == EXK_CONTAINS;
}

void inferLeaf(EXPR_TUPLE_T* t, int32_t w) {
  const EXP_SIGNATURE_T* s = expSignature(t->kind);
  int32_t own = expWordType(t->opType);
  int32_t d = w >= 0 ? w : own;
  t->opType |= s->opType & EXP_SET_MASK;
  t->wanted = (s->resultType & EXP_SET_MASK) | uint32_t(d);
  if (d != own && !accepts(t->opType, d)) return;
  // A fixed leaf (a DATE constant, a parenthesised one) keeps its type.
  if (rankOf(d) > rankOf(own) && !expWordFixed(t->opType)) t->opType = expWordWithType(t->opType, d);
}

void inferIf(EXPR_TUPLE_T* t, int32_t w) {
  expInferTypes(t->first, TYPE_LOGICAL);
  EXPR_TUPLE_T* pair = t->next;
  if (!pair) return;
  expInferTypes(pair, w);
  pair->opType |= EXP_FIXED;
  pair->wanted |= EXP_FIXED;
  t->opType = pair->wanted | EXP_FIXED;
  t->wanted = pair->wanted | EXP_FIXED;
}

// The listed type of argument i of a call tuple (-1: the argument keeps its
// own type); the last listed type repeats.
int32_t argumentType(const EXPR_TUPLE_T* t, int32_t i) {
  const EXP_SIGNATURE_T* s = expSignature(t->kind);
  if (t->kind >= 32 && t->kind <= 40) return expWordType(s->opType);
  if (t->kind != EXK_CALL) {
    if (s->listed == 0) return NO_TYPE;
    return s->args[i < s->listed ? i : s->listed - 1];
  }
  const MSG_CALL_PATTERN* p = msgPatternArgs(t->value);
  int32_t type = p->listed == 0 ? NO_TYPE : p->args[i < p->listed ? i : p->listed - 1];
  // The second argument of a built-in message becomes its pending argument:
  // 32 bits, INTEGER or ADDRESS.
  if (i == 1 && t->argCount > 1 && msgIsBuiltinRange(t->value)) return type == TYPE_INTEGER ? TYPE_INTEGER : TYPE_ADDRESS;
  return type;
}

void inferCall(EXPR_TUPLE_T* t, int32_t w) {
  const EXP_SIGNATURE_T* s = expSignature(t->kind);
  int32_t i = 0;
  for (EXPR_TUPLE_T* cell = t->first; cell; cell = cell->next, ++i) expInferTypes(cell, argumentType(t, i));
  t->opType = gain(t->opType, s->opType);
  if (t->kind == EXK_CALL) {
    t->wanted = uint32_t(msgPatternResult(t->value)) | EXP_SET_MASK;
  } else if (t->kind == EXK_CONVERT || t->kind == EXK_CAST) {
    // The result is the target type named by the second argument.
    const EXPR_TUPLE_T* target = t->first ? t->first->next : nullptr;
    const EXPR_TUPLE_T* constant = target ? target->first : nullptr;
    int32_t type = constant && constant->kind == EXK_CONSTANT ? int32_t(strToLong(constant->text)) : 0;
    t->wanted = uint32_t(type >= 0 && type < TYPE_COUNT ? type : 0);
  } else if (t->kind != EXK_STRUCT_REF && t->kind != EXK_ARRAY_REF) {
    t->wanted = s->resultType;
  }
  if (w >= 0) t->wanted = withType(t->wanted, w);
}

void inferOperator(EXPR_TUPLE_T* t, int32_t w) {
  const EXP_SIGNATURE_T* s = expSignature(t->kind);
  EXPR_TUPLE_T* left = t->first;
  EXPR_TUPLE_T* right = t->next;
  expInferTypes(left, NO_TYPE);
  expInferTypes(right, NO_TYPE);
  bool fixed = expWordFixed(t->opType);
  int32_t k = t->kind;
  // A conversion function computes in its own type whatever is wanted: it
  // emits no code, so the one conversion to w follows it.
  bool converts = k >= EXK_STRING && k <= EXK_REAL;
  int32_t t0 = (w >= 0 && !expWordFixed(s->resultType) && !fixed && !converts) ? w : expWordType(s->opType);
  if (!expWordFixed(s->opType)) {
    if (left && rankOf(expWordType(left->wanted)) > rankOf(t0)) t0 = expWordType(left->wanted);
    if (right && rankOf(expWordType(right->wanted)) > rankOf(t0)) t0 = expWordType(right->wanted);
  }
  if (left && right) {
    int32_t a = expWordType(left->wanted), b = expWordType(right->wanted);
    if (a == TYPE_DATE || b == TYPE_DATE) {
      if (k == EXK_SUBTRACT && (a != TYPE_DATE || b == TYPE_DATE))
        t0 = TYPE_NUMBER;   // a difference of days
      else if (a != TYPE_STRING && b != TYPE_STRING)
        t0 = TYPE_DATE;
    }
  }
  expPushDownType(left, t0);
  expPushDownType(right, t0);
  t->opType = expWordWithType(s->opType, t0) | (fixed ? uint32_t(EXP_FIXED) : 0u);
  int32_t o = t0;
  if (w >= 0) {
    t->wanted = (s->resultType & EXP_SET_MASK) | uint32_t(w);
  } else if (k >= EXK_ADD && k <= EXK_NEGATE && o == TYPE_VARIANT) {
    t->wanted = TYPE_VARIANT;
  } else if (k == EXK_SUBTRACT && (o == TYPE_TIME || o == TYPE_DATETIME)) {
    t->wanted = TYPE_TIMESPAN;
  } else if (k == EXK_ADD && left && right &&
             ((left->opType == uint32_t(TYPE_DATETIME) && right->opType == uint32_t(TYPE_TIMESPAN)) ||
              (left->opType == uint32_t(TYPE_TIMESPAN) && right->opType == uint32_t(TYPE_DATETIME)))) {
    t->wanted = TYPE_DATETIME;
  } else {
    uint32_t res = s->resultType;
    if (o == expWordType(res) || accepts(res, o)) res = expWordWithType(res, o);
    t->wanted = res;
  }
}
}  // namespace

void expInferTypes(EXPR_TUPLE_T* t, int32_t w) {
  if (!t) return;
  int32_t k = t->kind;
  if (k == EXK_GROUP) {
    expInferTypes(t->first, w);
    uint32_t inner = t->first ? t->first->wanted : uint32_t(w >= 0 ? w : int32_t(EXP_TYPE_NONE));
    t->wanted = inner;
    t->opType = inner | EXP_FIXED;
  } else if (k >= EXK_CONSTANT && k <= EXK_STORED) {
    inferLeaf(t, w);
  } else if (k == EXK_IF) {
    inferIf(t, w);
  } else if (isBinaryInferred(k)) {
    inferOperator(t, w);
  } else {
    inferCall(t, w);
  }
}

void expPushDownType(EXPR_TUPLE_T* t, int32_t type) {
  if (!t || type < 0) return;
  if (expWordType(t->wanted) == type) return;
  t->wanted = withType(t->wanted, type);
  int32_t own = expWordType(t->opType);
  if (rankOf(own) >= rankOf(type) || expWordFixed(t->opType)) return;
  if (type != own && !accepts(t->opType, type)) return;
  if (type == TYPE_VARIANT && t->kind == EXK_CONSTANT) return;
  t->opType = expWordWithType(t->opType, type);
  if (t->kind > EXK_STORED) {
    expPushDownType(t->first, type);
    expPushDownType(t->next, type);
  }
}

int32_t expArgTypes(const EXPR_TUPLE_T* cell, int32_t* types, int32_t size) {
  int32_t n = 0;
  for (; cell; cell = cell->next, ++n)
    if (n < size) types[n] = expWordType(cell->wanted);
  return n;
}
