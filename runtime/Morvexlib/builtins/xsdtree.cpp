// Struct and array values to and from trees of nodes: a node's first member
// holds its text, its second the array of its child nodes.
#include <cstring>

#include "argstack.h"
#include "exprops.h"
#include "mxerror.h"
#include "structarr.h"
#include "xsdvalue.h"

namespace {
// Walks a struct or array value and a tree of nodes side by side, in either direction. Structs
// match member i with child i, arrays give one tree level to each dimension, and anything else
// becomes a node's text. The part functions choose among these cases and call back into the struct
// and array walks, so nesting is followed to any depth. Leaves pass through valReg, which is why
// the two entry points move a struct or array out of the register before the walk starts.
enum : int32_t { NODE_TEXT = 0, NODE_CHILDREN = 1, VARIANT_LOADS_MAX = 8 };

// Selects member m of a struct value through a constant member number; the
// accessor then designates the member (its record may lie inside `acc`).
bool selectMember(ELEMENT_ACCESSOR_T* acc, STRUCT_VALUE_T* value, int32_t m, bool forWriting) {
  // Rejects empty values and members out of range, so callers can pass a child index straight in
  // and treat false as the end.
  if (!value || !value->descriptor || !value->data || m < 0 || uint32_t(m) >= sdtMemberCount(value->descriptor))
    return false;
  ELEMENT_ITEM_T item{};
  item.operand = OPERAND_T{m, OPERAND_CONSTANT, TYPE_INTEGER};
  *acc = ELEMENT_ACCESSOR_T{};
  acc->type = TYPE_STRUCT;
  acc->record = value;
  acc->pending = 1;
  acc->next = &item;
  int ok = valSelectElement(acc, forWriting ? 1 : 0);
  // `item` lives on this function's stack, so the accessor must not keep pointing to it after the
  // return.
  acc->next = nullptr;
  return ok != 0;
}

// A node type has a string first, then an array whose element descriptor is the node's own, so
// each child is again a node of the same type and need not be checked. Further members are
// allowed.
bool isNode(const STRUCT_VALUE_T* node) {
  if (!node || !node->descriptor || !node->data) return false;
  const void* desc = node->descriptor;
  if (sdtMemberCount(desc) < 2 || sdtMemberType(desc, NODE_TEXT) != TYPE_STRING ||
      sdtMemberType(desc, NODE_CHILDREN) != TYPE_ARRAY)
    return false;
  const uint8_t* children = arrDescAt(sdtMemberRef(desc, NODE_CHILDREN));
  return children && arrElemType(children) == TYPE_STRUCT && sdtDescAt(arrElemRef(children)) == desc;
}

// Takes null, so the result of childrenOf can be passed straight in; an unreachable array counts
// as having no children.
uint32_t childCount(ARRAY_VALUE_T* children) {
  int32_t n = children && children->descriptor ? arrDimSize(children, 0) : 0;
  return n > 0 ? uint32_t(n) : 0;
}

// The children array of a node; null when the member cannot be reached.
ARRAY_VALUE_T* childrenOf(ELEMENT_ACCESSOR_T* acc, STRUCT_VALUE_T* node, bool forWriting) {
  if (!selectMember(acc, node, NODE_CHILDREN, forWriting) || acc->type != TYPE_ARRAY) return nullptr;
  // The array record may lie inside `acc`, so the caller has to keep its accessor alive while it
  // uses the result.
  ARRAY_VALUE_T* children = static_cast<ARRAY_VALUE_T*>(acc->record);
  return children && children->descriptor ? children : nullptr;
}

// Child i of a node as a struct value over its storage in the children
// array; writing grows a dynamic children array as needed.
bool childAt(STRUCT_VALUE_T* node, uint32_t i, bool forWriting, STRUCT_VALUE_T* child) {
  ELEMENT_ACCESSOR_T acc;
  ARRAY_VALUE_T* children = childrenOf(&acc, node, forWriting);
  if (!children || arrElemType(children->descriptor) != TYPE_STRUCT) return false;
  // Only reading is limited to the present children; for writing, an index past the end is left to
  // arrElementPointer.
  if (!forWriting && i >= childCount(children)) return false;
  ELEMENT_ACCESSOR_T at{};
  at.type = TYPE_ARRAY;
  at.record = children;
  uint8_t* p = arrElementPointer(&at, int32_t(i), forWriting ? 1 : 0);
  // The child takes its descriptor from the array's element type, and its data pointer refers to
  // the array's storage, so writes to the child land in the tree.
  const uint8_t* desc = sdtDescAt(arrElemRef(children->descriptor));
  if (!p || !desc) return false;
  *child = STRUCT_VALUE_T{const_cast<uint8_t*>(desc), p, nullptr};
  return true;
}

// ---- Value to tree ------------------------------------------------------------

void leafToNode(STRUCT_VALUE_T* node, int32_t type) {
  xsdValueToText(type);
  // The text is pushed and stored as a string, whatever type the value had before.
  valReg.type = TYPE_STRING;
  valPushRegister();   // the text stays safe while the member is selected
  ELEMENT_ACCESSOR_T acc;
  bool selected = selectMember(&acc, node, NODE_TEXT, true) && acc.type == TYPE_STRING;
  // Popped even when the selection failed, so that the push above is always matched.
  valPopCell();
  if (selected) valStoreElement(&acc);
}

void structToNode(STRUCT_VALUE_T* node, STRUCT_VALUE_T* value);
void arrayToNode(STRUCT_VALUE_T* node, ARRAY_VALUE_T* array, int32_t level, uint32_t* counter);

// A member or element designated by `acc` into a child node.
void partToNode(STRUCT_VALUE_T* child, ELEMENT_ACCESSOR_T* acc) {
  if (acc->type == TYPE_ARRAY) {
    ARRAY_VALUE_T* inner = static_cast<ARRAY_VALUE_T*>(acc->record);
    // A nested array has storage of its own, so its count starts again at 0.
    uint32_t counter = 0;
    // The walk starts at the last dimension: an array of two dimensions starts at level 1 and
    // reaches its elements at level 0.
    if (inner && inner->descriptor) arrayToNode(child, inner, int32_t(arrDimCount(inner->descriptor)) - 1, &counter);
  } else if (acc->type == TYPE_STRUCT) {
    structToNode(child, static_cast<STRUCT_VALUE_T*>(acc->record));
  } else {
    valLoadElement(acc);
    leafToNode(child, acc->type);
  }
}

// Stops at the first child or member that cannot be reached; the children filled until then stay.
void structToNode(STRUCT_VALUE_T* node, STRUCT_VALUE_T* value) {
  if (!value || !value->descriptor) return;
  uint32_t members = sdtMemberCount(value->descriptor);
  for (uint32_t i = 0; i < members; ++i) {
    STRUCT_VALUE_T child;
    if (!childAt(node, i, true, &child)) return;
    ELEMENT_ACCESSOR_T acc;
    if (!selectMember(&acc, value, int32_t(i), false)) return;
    partToNode(&child, &acc);
  }
}

// `level` is the dimension whose size gives the number of children, and `counter` is the next
// element in storage order, shared by the whole recursion. Sizes {2, 3} give three children of two
// leaves each, filled from elements 0 to 5.
void arrayToNode(STRUCT_VALUE_T* node, ARRAY_VALUE_T* array, int32_t level, uint32_t* counter) {
  if (!array || !array->descriptor || level < 0) return;
  int32_t n = arrDimSize(array, level);
  for (int32_t i = 0; i < n; ++i) {
    STRUCT_VALUE_T child;
    if (!childAt(node, uint32_t(i), true, &child)) return;
    if (level > 0) {
      arrayToNode(&child, array, level - 1, counter);
      continue;
    }
    uint8_t* p = arrStorageElement(array, *counter, 0);
    if (!p) return;
    // Counts at leaves only, so the next branch goes on where this one ended.
    ++*counter;
    ELEMENT_ACCESSOR_T acc;
    arrStorageAccessor(&acc, array->descriptor, p);
    partToNode(&child, &acc);
  }
}

// ---- Tree to value ------------------------------------------------------------

// The node's text converted into the register's slot of `type`; false when
// the text cannot be reached.
bool nodeToLeaf(STRUCT_VALUE_T* node, int32_t type) {
  ELEMENT_ACCESSOR_T acc;
  if (!selectMember(&acc, node, NODE_TEXT, false) || acc.type != TYPE_STRING) return false;
  valLoadElement(&acc);
  // Source and target are both the register here. True says only that the text was reached, not
  // that it converted without an error.
  xsdTextToValue(valReg.text, type);
  return true;
}

void nodeToStruct(STRUCT_VALUE_T* node, STRUCT_VALUE_T* value);
void nodeToArray(STRUCT_VALUE_T* node, ARRAY_VALUE_T* array, int32_t level, uint32_t* counter);

// A child node into the member or element designated by `acc`.
void nodeToPart(STRUCT_VALUE_T* child, ELEMENT_ACCESSOR_T* acc) {
  if (acc->type == TYPE_ARRAY) {
    ARRAY_VALUE_T* inner = static_cast<ARRAY_VALUE_T*>(acc->record);
    uint32_t counter = 0;
    if (inner && inner->descriptor) nodeToArray(child, inner, int32_t(arrDimCount(inner->descriptor)) - 1, &counter);
  } else if (acc->type == TYPE_STRUCT) {
    nodeToStruct(child, static_cast<STRUCT_VALUE_T*>(acc->record));
  } else {
    // When the node's text cannot be reached, the member or element keeps its old value.
    if (nodeToLeaf(child, acc->type)) valStoreElement(acc);
  }
}

void nodeToStruct(STRUCT_VALUE_T* node, STRUCT_VALUE_T* value) {
  if (!value || !value->descriptor) return;
  ELEMENT_ACCESSOR_T at;
  uint32_t children = childCount(childrenOf(&at, node, false));
  uint32_t members = sdtMemberCount(value->descriptor);
  // The shorter side sets the end: surplus children are ignored, and members without a child keep
  // their values.
  for (uint32_t i = 0; i < children && i < members; ++i) {
    STRUCT_VALUE_T child;
    if (!childAt(node, i, false, &child)) return;
    ELEMENT_ACCESSOR_T acc;
    if (!selectMember(&acc, value, int32_t(i), true)) return;
    nodeToPart(&child, &acc);
  }
}

void nodeToArray(STRUCT_VALUE_T* node, ARRAY_VALUE_T* array, int32_t level, uint32_t* counter) {
  // The array is about to be written, so it must first stop sharing its storage; if that fails
  // nothing is filled.
  if (!array || !array->descriptor || level < 0 || !arrUnshare(array)) return;
  ELEMENT_ACCESSOR_T at;
  uint32_t children = childCount(childrenOf(&at, node, false));
  // The number of children, not the array's present size, drives the loop, so a dynamic array that
  // starts empty can take them all.
  for (uint32_t i = 0; i < children; ++i) {
    STRUCT_VALUE_T child;
    if (!childAt(node, i, false, &child)) return;
    if (level > 0) {
      nodeToArray(&child, array, level - 1, counter);
      continue;
    }
    uint8_t* p = arrStorageElement(array, *counter, 1);
    if (!p) return;
    ++*counter;
    ELEMENT_ACCESSOR_T acc;
    arrStorageAccessor(&acc, array->descriptor, p);
    nodeToPart(&child, &acc);
  }
}
}  // namespace

void xsdValueToTree(STRUCT_VALUE_T* node, int32_t type) {
  // A variant may hold another variant, so it is unwrapped repeatedly but at most
  // VARIANT_LOADS_MAX times; one that is still a variant after that is not written.
  for (int loads = 0; type == TYPE_VARIANT && loads < VARIANT_LOADS_MAX; ++loads)
    type = opsHooks.variantToValue(&valReg.variant);
  if (!isNode(node) || type == TYPE_VARIANT) return;
  if (type == TYPE_ARRAY) {
    ARRAY_VALUE_T taken{};
    // Swapping with an empty value leaves the register free for the leaves. The source is
    // consumed: it is dropped after the walk and does not return to the register.
    arrSwapValues(&taken, &valReg.arrayValue);
    uint32_t counter = 0;
    if (taken.descriptor) arrayToNode(node, &taken, int32_t(arrDimCount(taken.descriptor)) - 1, &counter);
    arrSetDescriptor(&taken, nullptr);
  } else if (type == TYPE_STRUCT) {
    STRUCT_VALUE_T taken{};
    sdtSwapValues(&taken, &valReg.structValue);
    structToNode(node, &taken);
    sdtSetDescriptor(&taken, nullptr);
  } else {
    leafToNode(node, type);
  }
}

// For arrays and structs the register must already hold a value with a descriptor, which says what
// to fill; without one nothing is converted. The value is moved out for the walk and swapped back
// afterwards, since each leaf overwrites the register.
void xsdTreeToValue(STRUCT_VALUE_T* node, int32_t type) {
  if (!isNode(node)) return;
  if (type == TYPE_ARRAY) {
    ARRAY_VALUE_T taken{};
    arrSwapValues(&taken, &valReg.arrayValue);
    uint32_t counter = 0;
    if (taken.descriptor) nodeToArray(node, &taken, int32_t(arrDimCount(taken.descriptor)) - 1, &counter);
    arrSwapValues(&taken, &valReg.arrayValue);
  } else if (type == TYPE_STRUCT) {
    STRUCT_VALUE_T taken{};
    sdtSwapValues(&taken, &valReg.structValue);
    nodeToStruct(node, &taken);
    sdtSwapValues(&taken, &valReg.structValue);
  } else {
    nodeToLeaf(node, type);
  }
}
