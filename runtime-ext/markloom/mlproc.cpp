// MarkloomProc: one call per DOM member. The kind selects the interface, the
// operation the member; the values a to c carry texts (OEM, NUL-terminated),
// buffers, objects and numbers as each member takes them.
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/valid.h>

#include <algorithm>
#include <cstring>

#include "platform/com/comclass.h"
#include "runtime-ext/markloom/mlpriv.h"

namespace {
// Addresses arrive as int32_t; the step through uint32_t zero-extends them, so those from
// 0x80000000 up do not turn into sign-extended pointers.
const char* textArg(int32_t v) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(v))); }
char* bufferArg(int32_t v) { return reinterpret_cast<char*>(uintptr_t(uint32_t(v))); }
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A zero buffer means the caller wants no text: nothing is written and the answer is 0, otherwise
// it is the bytes written with the NUL.
int32_t textOut(int32_t buffer, const std::string& s) { return buffer ? mlToOem(s, bufferArg(buffer)) : 0; }
int32_t heapOut(int32_t target, const std::string& s) {
  return target ? mlToOemHeap(s, reinterpret_cast<char**>(uintptr_t(uint32_t(target)))) : 0;
}
int32_t objectOut(MlObject* o) { return o ? mlAnswer(o) : 0; }
int32_t flag(bool b) { return b ? 1 : 0; }
// True is -1 here, as in a COM VARIANT_BOOL, where flag() answers 1.
int32_t variantFlag(bool b) { return b ? -1 : 0; }
// Reads the low 16 bits alone, the width of a VARIANT_BOOL: 0x10000 is false, -1 is true.
bool boolIn(int32_t v) { return (v & 0xFFFF) != 0; }

// A node object argument (0: none); a pointer that is not a live node is a fault.
NodeObj* nodeArg(int32_t v) {
  if (!v) return nullptr;
  return static_cast<NodeObj*>(mlCheck(v, ML_KIND_NODE));
}

// The new object shares the owner's DocState and so keeps the whole tree alive; its one reference
// is the caller's.
NodeObj* newNode(NodeObj* owner, xmlNodePtr n) { return mlNodeObject(owner->doc, n); }

// Whether the libxml2 node stands for a DOM node the trees show.
bool visible(xmlNodePtr n) {
  switch (n->type) {
    case XML_ELEMENT_NODE: case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: case XML_ENTITY_REF_NODE:
    case XML_PI_NODE: case XML_COMMENT_NODE: case XML_DTD_NODE:
      return true;
    default: return false;
  }
}
// The children of a document type are its declarations, and those of an entity reference lead to
// the entity's declaration rather than to nodes of this tree, so both are treated as leaves.
bool hasDomChildren(xmlNodePtr n) {
  return n && n->type != XML_DTD_NODE && n->type != XML_ENTITY_REF_NODE;
}
std::vector<xmlNodePtr> childrenOf(xmlNodePtr n) {
  std::vector<xmlNodePtr> v;
  if (!hasDomChildren(n)) return v;
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (visible(c)) v.push_back(c);
  return v;
}
// Attributes and entity declarations are chained through next and prev as well, but to one
// another, not to DOM siblings, so they answer null. So does a node without a parent.
xmlNodePtr sibling(xmlNodePtr n, bool next) {
  if (!n || !n->parent || n->type == XML_ATTRIBUTE_NODE || n->type == XML_ENTITY_DECL) return nullptr;
  for (xmlNodePtr s = next ? n->next : n->prev; s; s = next ? s->next : s->prev)
    if (visible(s)) return s;
  return nullptr;
}

// The DOM type number is the index, so the order of the names is fixed: 3 gives "text". Numbers
// outside 0 to 12 give an empty string.
std::string typeString(int32_t t) {
  static const char* const names[] = {"",        "element",  "attribute", "text",
                                      "cdatasection", "entityreference", "entity", "processinginstruction",
                                      "comment", "document", "documenttype", "documentfragment", "notation"};
  return t >= 0 && t <= 12 ? names[t] : "";
}

bool knownDataType(const std::string& t) {
  static const char* const types[] = {
      "string", "number", "int", "fixed.14.4", "boolean", "dateTime", "dateTime.tz", "date", "time", "time.tz",
      "i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "ui8", "r4", "r8", "float", "uuid", "uri", "bin.hex",
      "bin.base64", "char", "entity", "entities", "enumeration", "id", "idref", "idrefs", "nmtoken", "nmtokens",
      "notation"};
  for (const char* k : types)
    if (t == k) return true;
  return false;
}

// ---- Insertion ------------------------------------------------------------------------
// Whether a child may leave its parent: attributes leave through their
// element's members, and a document keeps its document type (the document
// frees it with itself).
bool movable(xmlNodePtr child) { return child->type != XML_ATTRIBUTE_NODE && child->type != XML_DTD_NODE; }

// Moves the child, or a fragment's children, to stand before `before` (null: last) and answers the
// child with a new reference, or 0 when refused. The checks come before the first change, so a
// refusal leaves the tree as it was.
int32_t insertChild(NodeObj* parent, NodeObj* child, xmlNodePtr before) {
  xmlNodePtr p = parent->node, c = child ? child->node : nullptr;
  if (!p || !c || !mlMayInsert(p, c)) return 0;
  if (before && (before->parent != p || before == c)) return before == c ? (mlAddRef(child), mlAnswer(child)) : 0;
  DocState* d = parent->doc.get();
  if (c->type == XML_DOCUMENT_FRAG_NODE) {
    // The loop reads the first child afresh because mlDetach takes it out of the fragment. Each
    // one goes before the same `before`, which keeps their order: x and y inserted before b give
    // x, y, b. The fragment ends up empty.
    while (xmlNodePtr k = c->children) {
      mlDetach(d, k);
      mlLinkChild(p, k, before);
    }
  } else {
    mlDetach(d, c);
    mlLinkChild(p, c, before);
  }
  // The argument keeps the caller's old reference, so the answer needs one of its own.
  mlAddRef(child);
  return mlAnswer(child);
}

void elementsByTag(xmlNodePtr from, const std::string& name, std::vector<xmlNodePtr>* out) {
  // Document order, without recursion: the depth of a tree built by calls
  // has no parser limit.
  xmlNodePtr n = from->children;
  // Goes down to the first child, else climbs until a node has a next sibling, and stops on coming
  // back to `from`. With a holding b, followed by c, the visits are a, b, then up to a and on to
  // c, then up to `from`.
  while (n && n != from) {
    if (n->type == XML_ELEMENT_NODE) {
      // Names are matched as written, prefix included: an element `item` with prefix p is found by
      // "p:item", not by "item".
      std::string q = n->ns && n->ns->prefix ? str(n->ns->prefix) + ":" + str(n->name) : str(n->name);
      if (name == "*" || name == q) out->push_back(n);
      // Descending from elements alone keeps the walk out of document types and entity references.
      if (n->children) {
        n = n->children;
        continue;
      }
    }
    while (n && n != from && !n->next) n = n->parent;
    if (n && n != from) n = n->next;
  }
}

// The list is a snapshot: later changes to the tree do not alter it. Its nodes stay valid when
// removed from the tree, since the list holds the DocState and that keeps detached nodes as
// orphans.
ListObj* fixedList(const DOC_REF_T& doc, std::vector<xmlNodePtr> items) {
  auto* l = new ListObj(doc);
  l->items = std::move(items);
  return l;
}

// A copy of an attribute outside any element: its value's nodes are of the
// document too, and its namespace is kept on the document's spare list.
xmlNodePtr copyAttribute(xmlAttrPtr at) {
  xmlAttrPtr copy = xmlCopyProp(nullptr, at);
  if (!copy) return nullptr;
  xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(copy), at->doc);
  if (at->ns && at->doc) {
    if (xmlNsPtr ns = xmlNewNs(nullptr, at->ns->href, at->ns->prefix)) {
      ns->next = at->doc->oldNs;
      at->doc->oldNs = ns;
      copy->ns = ns;
    }
  }
  return reinterpret_cast<xmlNodePtr>(copy);
}

// ---- Kind 1: nodes ------------------------------------------------------------------
int32_t nodeQuery(NodeObj* n, int32_t selector) {
  static const int32_t wanted[] = {0, DOM_ELEMENT, DOM_ATTRIBUTE, DOM_TEXT, DOM_CDATA, DOM_ENTITY_REFERENCE,
                                   DOM_ENTITY, DOM_PI, DOM_COMMENT, DOM_DOCUMENT, DOM_DOCUMENT_TYPE, DOM_FRAGMENT,
                                   DOM_NOTATION};
  if (selector < 1 || selector > 12) return 0;
  int32_t t = mlDomType(n);
  // The table maps a selector to the DOM number of the same value. A CDATA section also passes for
  // text, so selector 3 accepts DOM_CDATA as well as DOM_TEXT.
  bool ok = t == wanted[selector] || (selector == 3 && t == DOM_CDATA);
  if (!ok || (t == DOM_DOCUMENT && !mlOffers(n, ML_KIND_DOCUMENT))) return 0;
  // The same object answers for every interface of the node: the reference
  // passed in becomes the answer's.
  return mlAnswer(n);
}

int32_t nodeOp(int32_t op, NodeObj* n, int32_t a, int32_t b) {
  xmlNodePtr node = n->node;
  switch (op) {
    case 1010: {
      if (!node || node->type != XML_ELEMENT_NODE) return 0;
      auto* m = new MapObj(n->doc);
      // The map keeps the element, not a copy of its attributes, so later operations on it see
      // attributes added or removed since.
      m->element = node;
      return mlAnswer(m);
    }
    case 1011: return textOut(a, mlLocalName(n));
    case 1012: {
      auto* l = new ListObj(n->doc);
      // A node without DOM children leaves `parent` null, and the list then falls back on its
      // empty `items`: length 0, no item.
      if (hasDomChildren(node)) l->parent = node;
      return mlAnswer(l);
    }
    case 1013: return 0;
    case 1014: {
      std::vector<xmlNodePtr> c = childrenOf(node);
      return c.empty() ? 0 : objectOut(newNode(n, c.front()));
    }
    case 1015: {
      std::vector<xmlNodePtr> c = childrenOf(node);
      return c.empty() ? 0 : objectOut(newNode(n, c.back()));
    }
    case 1016: return objectOut(newNode(n, sibling(node, true)));
    case 1017: {
      xmlNsPtr ns = nullptr;
      if (node && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) ns = node->ns;
      return textOut(a, ns ? str(ns->href) : "");
    }
    case 1018: return textOut(a, mlNodeName(n));
    case 1019: return mlDomType(n);
    case 1020: return textOut(a, typeString(mlDomType(n)));
    case 1021:
      // A document has no owner document, so it answers 0 rather than itself.
      if (mlDomType(n) == DOM_DOCUMENT) return 0;
      return objectOut(mlDocumentOf(n->doc));
    case 1022: {
      // The parent pointer of an attribute is its element and that of an entity declaration its
      // document type; neither is a DOM parent, so both answer 0.
      if (!node || node->type == XML_ATTRIBUTE_NODE || node->type == XML_ENTITY_DECL) return 0;
      return objectOut(newNode(n, node->parent));
    }
    case 1023: return 1;
    case 1024: {
      xmlNsPtr ns = nullptr;
      if (node && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) ns = node->ns;
      return textOut(a, ns && ns->prefix ? str(ns->prefix) : "");
    }
    case 1025: return objectOut(newNode(n, sibling(node, false)));
    case 1026: return 1;
    case 1027: return textOut(a, mlNodeText(n));
    case 1028: return textOut(a, mlNodeXml(n));
    case 1029: {
      if (!a) return ML_E_INVALIDARG;
      std::string t = mlFromOem(textArg(a));
      int32_t type = mlDomType(n);
      if ((type != DOM_ELEMENT && type != DOM_ATTRIBUTE) || !knownDataType(t)) return ML_E_FAIL;
      // Keyed by the node's address, which stays unique while the DocState lives because nodes are
      // not freed before it.
      n->doc->dataTypes[node] = t;
      return ML_S_OK;
    }
    case 1030: {
      auto it = n->doc->dataTypes.find(node);
      return textOut(a, it == n->doc->dataTypes.end() ? "" : it->second);
    }
    case 1033: {
      if (!a) return ML_E_INVALIDARG;
      std::string v = mlFromOem(textArg(a));
      switch (mlDomType(n)) {
        case DOM_TEXT: case DOM_CDATA: case DOM_COMMENT: case DOM_PI:
          // For these types libxml2 stores the bytes as they stand. For elements and attributes it
          // would parse entity references and free the old children, which objects may still point
          // to, so those go through mlSetChildrenText.
          xmlNodeSetContentLen(node, x(v), int(v.size()));
          return ML_S_OK;
        case DOM_ATTRIBUTE: mlSetChildrenText(n->doc.get(), node, v); return ML_S_OK;
        default: return ML_E_FAIL;
      }
    }
    case 1034: {
      std::string v;
      mlNodeValue(n, &v);
      return textOut(a, v);
    }
    case 1035: return a ? insertChild(n, nodeArg(a), nullptr) : 0;
    case 1036: {
      if (!node) return objectOut(mlNotationObject(n->doc, n->notation));
      // Checked before copying, because libxml2 copies by recursion and a very deep tree could
      // exhaust the stack. A shallow copy needs no check.
      if (boolIn(a) && mlTooDeep(node, ML_COPY_DEPTH)) return 0;
      if (node->type == XML_DOCUMENT_NODE) {
        // A copied document gets a DocState of its own and lives independently of the source. The
        // declaration flag is carried over; the url and the data types are not.
        auto state = std::make_shared<DocState>();
        state->doc = xmlCopyDoc(node->doc, boolIn(a) ? 1 : 0);
        if (!state->doc) throw std::bad_alloc();
        state->declaration = n->doc->declaration;
        return mlAnswer(new DocObj(state));
      }
      if (node->type == XML_DTD_NODE || node->type == XML_ENTITY_DECL) return 0;
      // Mode 1 copies the whole subtree. Mode 2 copies the node with its attributes and namespaces
      // but no children, so a shallow copy of an element still has its attributes.
      xmlNodePtr copy = node->type == XML_ATTRIBUTE_NODE ? copyAttribute(reinterpret_cast<xmlAttrPtr>(node))
                                                         : xmlDocCopyNode(node, node->doc, boolIn(a) ? 1 : 2);
      if (!copy) return 0;
      // The copy has no parent, so no tree would free it; as an orphan it is freed by the DocState
      // unless it is linked in by then.
      n->doc->orphans.insert(copy);
      return mlAnswer(newNode(n, copy));
    }
    case 1037: return variantFlag(!childrenOf(node).empty());
    case 1038: {
      NodeObj* child = nodeArg(a);
      NodeObj* ref = nodeArg(b);
      // A missing child answers 0, while a missing reference node is allowed and means the child
      // goes last.
      if (!child) return 0;
      return insertChild(n, child, ref ? ref->node : nullptr);
    }
    case 1039: {
      NodeObj* child = nodeArg(a);
      // Only a direct child can be removed, not a deeper descendant, and attributes and document
      // types are refused by movable().
      if (!child || !node || !child->node || child->node->parent != node || !movable(child->node)) return 0;
      mlDetach(n->doc.get(), child->node);
      mlAddRef(child);
      return mlAnswer(child);
    }
    case 1040: {
      NodeObj* fresh = nodeArg(a);
      NodeObj* old = nodeArg(b);
      if (!fresh || !old || !node || !old->node || old->node->parent != node || !movable(old->node)) return 0;
      if (fresh == old) return mlAddRef(old), mlAnswer(old);
      xmlNodePtr oldNode = old->node;
      // The old child counts as gone when the document rule is checked.
      if (node->type == XML_DOCUMENT_NODE && oldNode->type == XML_ELEMENT_NODE) {
        // Noted before the detach, which takes the old node out of the chain. It marks the place
        // for the new child and for putting the old one back.
        xmlNodePtr at = oldNode->next;
        mlDetach(n->doc.get(), oldNode);
        int32_t r = insertChild(n, fresh, at);
        if (!r) {
          // The old root was already out when the insertion was refused, so it is linked back
          // where it stood and the document is unchanged.
          mlLinkChild(node, oldNode, at);
          return 0;
        }
        // insertChild added a reference for an answer that is not passed on; the caller gets the
        // old child instead, so that reference is dropped.
        mlRelease(fresh);
      } else {
        // Inserting in front of the old child fixes the place, and the old child leaves only once
        // that has worked, so a refusal needs no undoing.
        int32_t r = insertChild(n, fresh, oldNode);
        if (!r) return 0;
        mlRelease(fresh);
        mlDetach(n->doc.get(), oldNode);
      }
      mlAddRef(old);
      return mlAnswer(old);
    }
    case 1041: case 1042: {
      if (!a) return 0;
      std::vector<xmlNodePtr> found;
      if (!mlSelect(n, mlFromOem(textArg(a)), &found)) return 0;
      // A single selection answers 0 for no match as well as for a malformed expression. The list
      // form tells them apart: no match gives an empty list, a malformed expression 0.
      if (op == 1042) return found.empty() ? 0 : objectOut(newNode(n, found.front()));
      return mlAnswer(fixedList(n->doc, std::move(found)));
    }
    case 1113: {
      std::string v = mlFromOem(textArg(a));
      switch (mlDomType(n)) {
        case DOM_TEXT: case DOM_CDATA: case DOM_COMMENT: case DOM_PI:
          xmlNodeSetContentLen(node, x(v), int(v.size()));
          return ML_S_OK;
        // Unlike operation 1033, this also takes elements and fragments, whose whole content is
        // replaced by the text.
        case DOM_ELEMENT: case DOM_ATTRIBUTE: case DOM_FRAGMENT:
          mlSetChildrenText(n->doc.get(), node, v);
          return ML_S_OK;
        default: return ML_E_FAIL;
      }
    }
    case 1114: return nodeQuery(n, a);
    case 1193: {
      char* out = bufferArg(b);
      NodeObj* sheet = nodeArg(a);
      std::string result;
      if (!sheet || !mlTransform(n, sheet, &result)) {
        // Writes just the NUL, so after a failed transform the caller's buffer holds an empty
        // string instead of old bytes.
        if (out) mlWriteOut(out, "", 1);
        return 0;
      }
      return textOut(b, result);
    }
    case 1282: return heapOut(a, mlNodeXml(n));
    case 1303: {
      NodeObj* sheet = nodeArg(a);
      std::string result;
      if (!sheet || !mlTransform(n, sheet, &result)) return 0;
      return heapOut(b, result);
    }
  }
  return 0;
}

// ---- Kinds 2 and 3: lists and maps ------------------------------------------------
std::vector<xmlNodePtr> listItems(ListObj* l) { return l->parent ? childrenOf(l->parent) : l->items; }

// Item `index` of a list, null past its end; a live list is walked only as
// far as the item.
xmlNodePtr listItem(ListObj* l, int32_t index) {
  if (index < 0) return nullptr;
  // Without a parent the list is a fixed selection and the index is checked against the stored
  // nodes.
  if (!l->parent) return size_t(index) < l->items.size() ? l->items[size_t(index)] : nullptr;
  // The index counts down on visible nodes alone. For index 1 over a, b: a is seen at 1 and lowers
  // it to 0, b is seen at 0 and returned.
  for (xmlNodePtr c = l->parent->children; c; c = c->next)
    if (visible(c) && index-- == 0) return c;
  return nullptr;
}

int32_t listOp(int32_t op, ListObj* l, int32_t a) {
  switch (op) {
    case 1043: case 1115: {
      xmlNodePtr item = listItem(l, a);
      if (!item) return 0;
      // Operation 1115 wants an element: an item of another type answers 0, it does not move on to
      // the next element.
      if (op == 1115 && item->type != XML_ELEMENT_NODE) return 0;
      return objectOut(mlNodeObject(l->doc, item));
    }
    case 1044: return int32_t(listItems(l).size());
  }
  return 0;
}

// Exactly one pointer is set. A notation is not a libxml2 node, so it cannot travel in `node`.
struct MAP_ITEM_T {
  xmlNodePtr node;
  xmlNotationPtr notation;
};

// Callback for xmlHashScan: the payload is the table's entry, the data the vector to fill. An
// entity declaration begins with the fields common to libxml2 nodes, so it can be held as an
// xmlNodePtr.
void collectEntity(void* payload, void* data, const xmlChar*) {
  static_cast<std::vector<MAP_ITEM_T>*>(data)->push_back({reinterpret_cast<xmlNodePtr>(payload), nullptr});
}
void collectNotation(void* payload, void* data, const xmlChar*) {
  static_cast<std::vector<MAP_ITEM_T>*>(data)->push_back({nullptr, static_cast<xmlNotationPtr>(payload)});
}

// Builds the items anew for each operation. Attributes keep the order they have in the element;
// entities and notations are sorted, so an index means the same item from one call to the next
// while the table is unchanged.
std::vector<MAP_ITEM_T> mapItems(MapObj* m) {
  std::vector<MAP_ITEM_T> v;
  if (m->element) {
    for (xmlAttrPtr at = m->element->properties; at; at = at->next) v.push_back({reinterpret_cast<xmlNodePtr>(at), nullptr});
    return v;
  }
  if (!m->dtd) return v;
  if (m->notations) {
    if (m->dtd->notations) xmlHashScan(static_cast<xmlHashTablePtr>(m->dtd->notations), collectNotation, &v);
  } else if (m->dtd->entities) {
    xmlHashScan(static_cast<xmlHashTablePtr>(m->dtd->entities), collectEntity, &v);
  }
  // Hash order is no order: by name.
  std::sort(v.begin(), v.end(), [](const MAP_ITEM_T& p, const MAP_ITEM_T& q) {
    return str(p.node ? p.node->name : p.notation->name) < str(q.node ? q.node->name : q.notation->name);
  });
  return v;
}

int32_t mapItemOut(MapObj* m, const MAP_ITEM_T& item) {
  return item.notation ? mlAnswer(mlNotationObject(m->doc, item.notation)) : objectOut(mlNodeObject(m->doc, item.node));
}

// The type is tested before `ns` is read: entity declarations share just the leading fields of a
// node, and `ns` is not among them.
std::string itemName(const MAP_ITEM_T& item) {
  if (item.notation) return str(item.notation->name);
  xmlNsPtr ns = item.node->type == XML_ATTRIBUTE_NODE ? reinterpret_cast<xmlAttrPtr>(item.node)->ns : nullptr;
  std::string n = str(item.node->name);
  return ns && ns->prefix ? str(ns->prefix) + ":" + n : n;
}

// Matches local name and namespace URI, not the prefix. An attribute without a namespace counts as
// having an empty URI, so ("id", "") finds a plain id attribute. Entities and notations match with
// an empty URI alone.
bool itemIs(const MAP_ITEM_T& item, const std::string& base, const std::string& uri) {
  if (item.notation) return uri.empty() && str(item.notation->name) == base;
  xmlNsPtr ns = item.node->type == XML_ATTRIBUTE_NODE ? reinterpret_cast<xmlAttrPtr>(item.node)->ns : nullptr;
  return str(item.node->name) == base && (ns ? str(ns->href) : "") == uri;
}

int32_t mapOp(int32_t op, MapObj* m, int32_t a, int32_t b) {
  std::vector<MAP_ITEM_T> items = mapItems(m);
  switch (op) {
    case 1043:
      if (a < 0 || size_t(a) >= items.size()) return 0;
      return mapItemOut(m, items[size_t(a)]);
    case 1044: return int32_t(items.size());
    case 1047: case 1049: case 1048: case 1050: {
      if (!a) return 0;
      std::string name = mlFromOem(textArg(a)), uri = mlFromOem(textArg(b));
      // Operations 1048 and 1050 compare local name and URI; 1047 and 1049 compare the name as
      // written, prefix included. The first of each pair answers the item, the second removes it.
      bool qualified = op == 1048 || op == 1050;
      for (const MAP_ITEM_T& item : items) {
        if (qualified ? !itemIs(item, name, uri) : itemName(item) != name) continue;
        if (op == 1047 || op == 1048) return mapItemOut(m, item);
        // Entities and notations cannot be removed: a match in a document type's map answers 0.
        if (!m->element) return 0;
        // The detached attribute is kept as an orphan, so it can still be wrapped and answered
        // afterwards.
        mlDetach(m->doc.get(), item.node);
        return objectOut(mlNodeObject(m->doc, item.node));
      }
      return 0;
    }
    case 1051: {
      NodeObj* attr = nodeArg(a);
      // The attribute must belong to this element's document, since the nodes are linked in
      // without a copy and are freed with their own document.
      if (!m->element || !attr || mlDomType(attr) != DOM_ATTRIBUTE || attr->node->doc != m->element->doc) return 0;
      if (attr->node->parent == m->element) return mlAddRef(attr), mlAnswer(attr);
      // An attribute that sits in another element is refused; it has to be removed from there
      // first.
      if (attr->node->parent) return 0;
      std::string name = mlNodeName(attr);
      // The walk goes over the collected items, not the element's own chain, so detaching an
      // attribute does not disturb it. Matching goes by the prefixed name.
      for (const MAP_ITEM_T& item : items)
        if (itemName(item) == name) mlDetach(m->doc.get(), item.node);
      mlLinkAttribute(m->element, reinterpret_cast<xmlAttrPtr>(attr->node));
      mlAddRef(attr);
      return mlAnswer(attr);
    }
  }
  return 0;
}

// ---- Kind 6: documents ------------------------------------------------------------
xmlNodePtr orphan(DocObj* d, xmlNodePtr n) {
  if (!n) return nullptr;
  d->doc->orphans.insert(n);
  return n;
}

// The new node is handed to the DocState's orphans before it is wrapped, so it is freed with the
// document even if it is never inserted. A null node, such as one with an invalid name, answers 0.
int32_t created(DocObj* d, xmlNodePtr n) { return n ? mlAnswer(mlNodeObject(d->doc, orphan(d, n))) : 0; }

xmlNodePtr newAttribute(DocObj* d, const std::string& name, const std::string& uri) {
  // libxml2 answers 0 for a valid name, so any other result refuses it.
  if (xmlValidateQName(x(name), 0) != 0) return nullptr;
  xmlDocPtr doc = d->doc->doc;
  xmlAttrPtr at = xmlNewDocProp(doc, x(name), nullptr);
  if (at && !uri.empty()) {
    size_t colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
    // An attribute keeps its namespace on the document's spare list.
    xmlNsPtr ns = xmlNewNs(nullptr, x(uri), prefix.empty() ? nullptr : x(prefix));
    if (ns) {
      ns->next = doc->oldNs;
      doc->oldNs = ns;
      at->ns = ns;
      // With a URI the prefix moves into the namespace: "p:id" becomes local name "id" with prefix
      // p. Without a URI this branch is not reached and the name stays "p:id" whole.
      xmlNodeSetName(reinterpret_cast<xmlNodePtr>(at), x(colon == std::string::npos ? name : name.substr(colon + 1)));
    }
  }
  return reinterpret_cast<xmlNodePtr>(at);
}

xmlNodePtr newElement(DocObj* d, const std::string& name, const std::string& uri) {
  if (xmlValidateQName(x(name), 0) != 0) return nullptr;
  xmlNodePtr e = xmlNewDocNode(d->doc->doc, nullptr, x(name), nullptr);
  if (e && !uri.empty()) {
    size_t colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
    // The namespace is declared on the element itself, so the declaration goes along wherever the
    // element is moved. "p:item" with a URI becomes "item" carrying a declaration for p; without a
    // URI the name keeps its colon.
    if (xmlNsPtr ns = xmlNewNs(e, x(uri), prefix.empty() ? nullptr : x(prefix))) {
      e->ns = ns;
      if (colon != std::string::npos) xmlNodeSetName(e, x(name.substr(colon + 1)));
    }
  }
  return e;
}

// Types not listed, such as entity, document, document type and notation, give null, which
// created() turns into 0. Texts, comments and CDATA sections start out empty, and the name is
// ignored for them.
xmlNodePtr newNodeOfType(DocObj* d, int32_t type, const std::string& name, const std::string& uri) {
  xmlDocPtr doc = d->doc->doc;
  switch (type) {
    case DOM_ELEMENT: return newElement(d, name, uri);
    case DOM_ATTRIBUTE: return newAttribute(d, name, uri);
    case DOM_TEXT: return xmlNewDocText(doc, BAD_CAST "");
    case DOM_CDATA: return xmlNewCDataBlock(doc, BAD_CAST "", 0);
    case DOM_ENTITY_REFERENCE: return xmlValidateName(x(name), 0) == 0 ? xmlNewReference(doc, x(name)) : nullptr;
    case DOM_PI: return xmlValidateName(x(name), 0) == 0 ? xmlNewDocPI(doc, x(name), nullptr) : nullptr;
    case DOM_COMMENT: return xmlNewDocComment(doc, BAD_CAST "");
    case DOM_FRAGMENT: return xmlNewDocFragment(doc);
  }
  return nullptr;
}

int32_t documentOp(int32_t op, DocObj* d, int32_t a, int32_t b, int32_t c) {
  xmlDocPtr doc = d->doc->doc;
  switch (op) {
    case 1052: return doc->intSubset ? objectOut(mlNodeObject(d->doc, reinterpret_cast<xmlNodePtr>(doc->intSubset))) : 0;
    case 1053: return mlAnswer(new ImplObj);
    case 1054: {
      auto* e = new ParseErrorObj;
      // A copy: a later load on this document does not change an error object already given out.
      e->info = d->error;
      return mlAnswer(e);
    }
    case 1055: return flag(d->readyState != 0);
    case 1056: return textOut(a, d->doc->url);
    case 1057: d->async = boolIn(a); return ML_S_OK;
    case 1058: return flag(d->async);
    case 1059: {
      NodeObj* e = nodeArg(a);
      // Only an element of this same document is accepted, as the node is linked in without a
      // copy.
      if (!e || mlDomType(e) != DOM_ELEMENT || e->node->doc != doc) return 0;
      xmlNodePtr old = xmlDocGetRootElement(doc);
      if (old == e->node) return 0;
      // The node after the old root marks the place, so comments or instructions that follow the
      // root still follow the new one. Without a root the element goes last.
      xmlNodePtr at = old ? old->next : nullptr;
      // The old root leaves first, so the document does not hold two root elements at a time.
      if (old) mlDetach(d->doc.get(), old);
      mlDetach(d->doc.get(), e->node);
      mlLinkChild(reinterpret_cast<xmlNodePtr>(doc), e->node, at);
      return 0;
    }
    case 1060: return objectOut(mlNodeObject(d->doc, xmlDocGetRootElement(doc)));
    case 1061: d->preserveWhiteSpace = boolIn(a); return ML_S_OK;
    case 1062: return flag(d->preserveWhiteSpace);
    case 1063: d->resolveExternals = boolIn(a); return ML_S_OK;
    case 1064: return flag(d->resolveExternals);
    case 1065: d->validateOnParse = boolIn(a); return ML_S_OK;
    case 1066: return flag(d->validateOnParse);
    case 1069: return ML_S_OK;
    case 1070: {
      if (!a) return ML_E_INVALIDARG;
      std::vector<xmlNodePtr> found;
      elementsByTag(reinterpret_cast<xmlNodePtr>(doc), mlFromOem(textArg(a)), &found);
      return mlAnswer(fixedList(d->doc, std::move(found)));
    }
    case 1071: return mlLoad(d, mlFromOem(textArg(a)));
    case 1072: case 1283: return mlLoadXml(d, mlFromOem(textArg(a)));
    case 1073: {
      xmlAttrPtr id = xmlGetID(doc, x(mlFromOem(textArg(a))));
      // libxml2 finds the ID attribute, while the answer is its element. An attribute that has
      // left its element has no parent and answers 0.
      return id && id->parent ? objectOut(mlNodeObject(d->doc, id->parent)) : 0;
    }
    case 1074: return mlSave(d, mlFromOem(textArg(a)));
    case 1104: return a ? created(d, newAttribute(d, mlFromOem(textArg(a)), "")) : 0;
    case 1105: {
      std::string s = mlFromOem(textArg(a));
      return created(d, xmlNewCDataBlock(doc, x(s), int(s.size())));
    }
    case 1106: return created(d, xmlNewDocComment(doc, x(mlFromOem(textArg(a)))));
    case 1107: return created(d, xmlNewDocFragment(doc));
    case 1108: return a ? created(d, newElement(d, mlFromOem(textArg(a)), "")) : 0;
    case 1109: {
      std::string s = mlFromOem(textArg(a));
      return a && xmlValidateName(x(s), 0) == 0 ? created(d, xmlNewReference(doc, x(s))) : 0;
    }
    case 1110: return created(d, newNodeOfType(d, a, mlFromOem(textArg(b)), mlFromOem(textArg(c))));
    case 1111: {
      std::string target = mlFromOem(textArg(a)), data = mlFromOem(textArg(b));
      if (!a || xmlValidateName(x(target), 0) != 0) return 0;
      // Empty data is passed as null, giving an instruction with a target and no content.
      return created(d, xmlNewDocPI(doc, x(target), data.empty() ? nullptr : x(data)));
    }
    case 1112: {
      std::string s = mlFromOem(textArg(a));
      return created(d, xmlNewDocTextLen(doc, x(s), int(s.size())));
    }
  }
  return 0;
}

// ---- Kinds 7 and 8: character data and text ------------------------------------------
int32_t characterOp(int32_t op, NodeObj* n, int32_t a, int32_t b, int32_t c) {
  xmlNodePtr node = n->node;
  // Offsets and lengths count UTF-16 units, not bytes, so the UTF-8 text is converted for the edit
  // and back when stored. A character beyond U+FFFF counts as two.
  std::u16string data = mlUtf16(mlNodeText(n));
  int64_t length = int64_t(data.size());
  auto store = [&](const std::u16string& v) {
    std::string s = mlUtf8(v);
    xmlNodeSetContentLen(node, x(s), int(s.size()));
    return ML_S_OK;
  };
  switch (op) {
    case ML_OP_VALUE: return textOut(a, mlNodeText(n));
    case ML_OP_SET_VALUE: return store(mlUtf16(mlFromOem(textArg(a))));
    case 1044: return int32_t(length);
    case 1083: {
      // An offset equal to the length is allowed and yields an empty text; a larger one would make
      // substr throw. A count past the end is cut: "abcdef" from 4 for 10 gives "ef".
      if (a < 0 || a > length || b < 0) return 0;
      return textOut(c, mlUtf8(data.substr(size_t(a), size_t(b))));
    }
    case 1084: return store(data + mlUtf16(mlFromOem(textArg(a))));
    case 1085:
      if (a < 0 || a > length) return ML_E_INVALIDARG;
      // Inserting at the length appends.
      return store(data.insert(size_t(a), mlUtf16(mlFromOem(textArg(b)))));
    case 1086:
      if (a < 0 || a > length || b < 0) return ML_E_INVALIDARG;
      // Erase and replace cut the count at the end of the text too, so a large count reaches to
      // the end.
      return store(data.erase(size_t(a), size_t(b)));
    case 1087:
      if (a < 0 || a > length || b < 0) return ML_E_INVALIDARG;
      return store(data.replace(size_t(a), size_t(b), mlUtf16(mlFromOem(textArg(c)))));
  }
  return 0;
}

// The node keeps the text before the offset and a new node of the same type takes the rest:
// "abcdef" split at 2 leaves "ab" and answers "cdef". An offset of 0 or of the full length is
// valid and leaves one half empty.
int32_t splitText(NodeObj* n, int32_t offset) {
  xmlNodePtr node = n->node;
  std::u16string data = mlUtf16(mlNodeText(n));
  if (offset < 0 || size_t(offset) > data.size()) return 0;
  // Both halves are cut before the node's content is overwritten.
  std::string head = mlUtf8(data.substr(0, size_t(offset))), tail = mlUtf8(data.substr(size_t(offset)));
  xmlNodePtr rest = node->type == XML_CDATA_SECTION_NODE ? xmlNewCDataBlock(node->doc, x(tail), int(tail.size()))
                                                         : xmlNewDocTextLen(node->doc, x(tail), int(tail.size()));
  if (!rest) throw std::bad_alloc();
  n->doc->orphans.insert(rest);
  xmlNodeSetContentLen(node, x(head), int(head.size()));
  // Linked by mlLinkChild because libxml2's own sibling call would merge the two adjacent texts
  // and free one. A node outside a tree has no place for the rest, which then stays an orphan.
  if (node->parent) mlLinkChild(node->parent, rest, node->next);
  return mlAnswer(newNode(n, rest));
}

// ---- Kinds 11 to 18 -------------------------------------------------------------------
xmlAttrPtr findAttribute(xmlNodePtr e, const std::string& name) {
  for (xmlAttrPtr at = e->properties; at; at = at->next) {
    std::string q = at->ns && at->ns->prefix ? str(at->ns->prefix) + ":" + str(at->name) : str(at->name);
    if (q == name) return at;
  }
  return nullptr;
}

int32_t elementOp(int32_t op, NodeObj* n, int32_t a, int32_t b) {
  xmlNodePtr e = n->node;
  switch (op) {
    case 1070: {
      std::vector<xmlNodePtr> found;
      elementsByTag(e, a ? mlFromOem(textArg(a)) : "", &found);
      return mlAnswer(fixedList(n->doc, std::move(found)));
    }
    case 1089: return textOut(a, mlNodeName(n));
    case 1090: {
      if (!a) return ML_E_INVALIDARG;
      std::string name = mlFromOem(textArg(a)), value = mlFromOem(textArg(b));
      if (xmlValidateQName(x(name), 0) != 0) return ML_E_FAIL;
      if (xmlAttrPtr at = findAttribute(e, name)) {
        // An existing attribute keeps its node and just gets a new value, so objects already
        // pointing to it see the change.
        mlSetChildrenText(n->doc.get(), reinterpret_cast<xmlNodePtr>(at), value);
        return ML_S_OK;
      }
      xmlAttrPtr at = xmlNewDocProp(e->doc, x(name), nullptr);
      if (!at) throw std::bad_alloc();
      // The value is set before the attribute is linked, so the element never shows it without its
      // value.
      mlSetChildrenText(n->doc.get(), reinterpret_cast<xmlNodePtr>(at), value);
      mlLinkAttribute(e, at);
      return ML_S_OK;
    }
    case 1091: {
      if (!a) return 0;
      xmlAttrPtr at = findAttribute(e, mlFromOem(textArg(a)));
      // A missing attribute reads as an empty text, so the caller's buffer is written either way.
      if (!at) return textOut(b, "");
      // A temporary on the stack, needed to call mlNodeText. It enters the live table and leaves
      // it again at the end of the case, and its address is never given out.
      NodeObj view(n->doc, reinterpret_cast<xmlNodePtr>(at));
      return textOut(b, mlNodeText(&view));
    }
    case 1092: {
      if (!a) return ML_E_INVALIDARG;
      xmlAttrPtr at = findAttribute(e, mlFromOem(textArg(a)));
      // An absent attribute is no error here, but the answer differs from that for one removed.
      if (!at) return ML_S_FALSE;
      mlDetach(n->doc.get(), reinterpret_cast<xmlNodePtr>(at));
      return ML_S_OK;
    }
    case 1093: {
      xmlAttrPtr at = findAttribute(e, mlFromOem(textArg(a)));
      return at ? objectOut(mlNodeObject(n->doc, reinterpret_cast<xmlNodePtr>(at))) : 0;
    }
    case 1094: {
      NodeObj* attr = nodeArg(a);
      if (!attr || mlDomType(attr) != DOM_ATTRIBUTE || attr->node->doc != e->doc) return 0;
      if (attr->node->parent == e) return 0;
      // An attribute in use by another element is refused.
      if (attr->node->parent) return 0;
      xmlAttrPtr old = findAttribute(e, mlNodeName(attr));
      if (old) mlDetach(n->doc.get(), reinterpret_cast<xmlNodePtr>(old));
      mlLinkAttribute(e, reinterpret_cast<xmlAttrPtr>(attr->node));
      // Answers the attribute that was displaced, now an orphan, or 0 when the name was new.
      return old ? objectOut(mlNodeObject(n->doc, reinterpret_cast<xmlNodePtr>(old))) : 0;
    }
    case 1095: {
      NodeObj* attr = nodeArg(a);
      if (!attr || mlDomType(attr) != DOM_ATTRIBUTE || attr->node->parent != e) return 0;
      mlDetach(n->doc.get(), attr->node);
      // The answer is the caller's reference, as every node answer is.
      mlAddRef(attr);
      return a;
    }
    // As in nodeQuery, the object itself is the answer and no reference is added.
    case 1114: return mlAnswer(n);
  }
  return 0;
}

int32_t implementationOp(int32_t a, int32_t b) {
  std::string feature = mlFromOem(textArg(a)), version = mlFromOem(textArg(b));
  // Features are compared in upper case, so "dom" and "DOM" are alike.
  for (char& ch : feature) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  bool known = feature == "XML" || feature == "DOM" || feature == "MS-DOM";
  // An empty version accepts a known feature: "xml" with "" gives -1, "xml" with "2.0" gives 0.
  return variantFlag(known && (version.empty() || version == "1.0"));
}

int32_t parseErrorOp(int32_t op, ParseErrorObj* e, int32_t a) {
  switch (op) {
    case 1056: return textOut(a, e->info.url);
    case 1075: return e->info.code;
    case 1076: return e->info.filepos;
    case 1077: return e->info.line;
    case 1078: return e->info.linepos;
    case 1079: return textOut(a, e->info.reason);
    case 1080: return textOut(a, e->info.srcText);
  }
  return 0;
}

// ---- The listing: which operations a kind has, and a null object's answer ---------------
struct OP_ROW_T {
  // The range includes both ends. `nullAnswer` is what the caller gets for a zero object.
  int32_t kind, first, last;
  int32_t nullAnswer;
};
// An operation has to be listed here to reach its handler: a new case in a handler without a row
// answers 0. The ranges of one kind do not overlap, so the order of rows does not matter.
const OP_ROW_T OP_ROWS[] = {
    {ML_KIND_NODE, 1010, 1028, 0}, {ML_KIND_NODE, 1029, 1029, ML_E_INVALIDARG}, {ML_KIND_NODE, 1030, 1030, 0},
    {ML_KIND_NODE, 1033, 1033, ML_E_INVALIDARG}, {ML_KIND_NODE, 1034, 1040, 0},
    {ML_KIND_NODE, 1041, 1042, ML_E_INVALIDARG}, {ML_KIND_NODE, 1113, 1114, 0}, {ML_KIND_NODE, 1193, 1193, 0},
    {ML_KIND_NODE, 1282, 1282, 0}, {ML_KIND_NODE, 1303, 1303, 0},
    {ML_KIND_NODE_LIST, 1043, 1044, 0}, {ML_KIND_NODE_LIST, 1115, 1115, 0},
    {ML_KIND_NAMED_NODE_MAP, 1043, 1044, 0}, {ML_KIND_NAMED_NODE_MAP, 1047, 1051, ML_E_INVALIDARG},
    {ML_KIND_PARSE_ERROR, 1056, 1056, 0}, {ML_KIND_PARSE_ERROR, 1075, 1080, 0},
    {ML_KIND_DOCUMENT, 1052, 1066, 0}, {ML_KIND_DOCUMENT, 1069, 1069, 0},
    {ML_KIND_DOCUMENT, 1070, 1072, ML_E_INVALIDARG}, {ML_KIND_DOCUMENT, 1283, 1283, ML_E_INVALIDARG},
    {ML_KIND_DOCUMENT, 1073, 1073, 0}, {ML_KIND_DOCUMENT, 1074, 1074, ML_E_INVALIDARG},
    {ML_KIND_DOCUMENT, 1104, 1112, 0},
    {ML_KIND_CHARACTER_DATA, 17, 17, 0}, {ML_KIND_CHARACTER_DATA, 18, 18, ML_E_INVALIDARG},
    {ML_KIND_CHARACTER_DATA, 1044, 1044, ML_E_INVALIDARG}, {ML_KIND_CHARACTER_DATA, 1083, 1083, 0},
    {ML_KIND_CHARACTER_DATA, 1084, 1087, ML_E_INVALIDARG},
    {ML_KIND_TEXT, 1097, 1097, ML_E_INVALIDARG},
    {ML_KIND_ATTRIBUTE, 17, 17, 0}, {ML_KIND_ATTRIBUTE, 18, 18, ML_E_INVALIDARG}, {ML_KIND_ATTRIBUTE, 1088, 1088, 0},
    {ML_KIND_ELEMENT, 1070, 1070, ML_E_INVALIDARG}, {ML_KIND_ELEMENT, 1089, 1095, 0},
    {ML_KIND_ELEMENT, 1114, 1114, 0},
    {ML_KIND_PI, 17, 17, 0}, {ML_KIND_PI, 18, 18, ML_E_INVALIDARG}, {ML_KIND_PI, 1098, 1098, 0},
    {ML_KIND_DOCUMENT_TYPE, 1099, 1100, 0},
    {ML_KIND_NOTATION, 1101, 1102, 0},
    {ML_KIND_ENTITY, 1101, 1103, 0},
    {ML_KIND_IMPLEMENTATION, 1082, 1082, 0},
};

const OP_ROW_T* listed(int32_t kind, int32_t op) {
  for (const OP_ROW_T& r : OP_ROWS)
    if (r.kind == kind && op >= r.first && op <= r.last) return &r;
  return nullptr;
}

int32_t create(int32_t kind, int32_t target) {
  auto* slot = reinterpret_cast<int32_t*>(uintptr_t(uint32_t(target)));
  if (!slot) return ML_E_POINTER;
  const int32_t none = 0;
  // Clears the slot before anything is made, so it reads 0 after a failure, and a bad address
  // faults here while there is nothing to undo.
  mlWriteOut(slot, &none, sizeof none);
  if (kind != ML_KIND_NODE && kind != ML_KIND_DOCUMENT) return ML_E_NOINTERFACE;
  int32_t made = 0;
  int32_t hr = mlCreateDocument(&made);
  if (made) {
    try {
      mlWriteOut(slot, &made, sizeof made);
    } catch (...) {
      // If the address cannot be delivered, nobody else could release the new document, so its one
      // reference is dropped before the fault goes on.
      mlRelease(mlLive(made));
      throw;
    }
  }
  return hr;
}

int32_t call(int32_t op, int32_t kind, int32_t object, int32_t a, int32_t b, int32_t c) {
  // The order of checks matters: an unlisted operation answers 0 without a look at the object, a
  // zero object gets its row's answer, and only then is the address checked, with a fault for a
  // bad one.
  const OP_ROW_T* row = listed(kind, op);
  if (!row) return 0;
  if (!object) return row->nullAnswer;
  // The casts below rest on this check: the object is live and of the shape that `kind` calls for.
  MlObject* o = mlCheck(object, kind);
  auto* n = static_cast<NodeObj*>(o);
  switch (kind) {
    case ML_KIND_NODE: return nodeOp(op, n, a, b);
    case ML_KIND_NODE_LIST: return listOp(op, static_cast<ListObj*>(o), a);
    case ML_KIND_NAMED_NODE_MAP: return mapOp(op, static_cast<MapObj*>(o), a, b);
    case ML_KIND_PARSE_ERROR: return parseErrorOp(op, static_cast<ParseErrorObj*>(o), a);
    case ML_KIND_DOCUMENT: return documentOp(op, static_cast<DocObj*>(n), a, b, c);
    case ML_KIND_CHARACTER_DATA: return characterOp(op, n, a, b, c);
    // Kind text has a single listed operation, so `op` needs no test.
    case ML_KIND_TEXT: return splitText(n, a);
    case ML_KIND_ATTRIBUTE:
      if (op == ML_OP_VALUE) return textOut(a, mlNodeText(n));
      if (op == ML_OP_SET_VALUE) {
        mlSetChildrenText(n->doc.get(), n->node, mlFromOem(textArg(a)));
        return ML_S_OK;
      }
      // What is left in the listing for attributes is 1088, the name.
      return textOut(a, mlNodeName(n));
    case ML_KIND_ELEMENT: return elementOp(op, n, a, b);
    case ML_KIND_PI:
      if (op == ML_OP_VALUE) return textOut(a, mlNodeText(n));
      if (op == ML_OP_SET_VALUE) {
        std::string v = mlFromOem(textArg(a));
        xmlNodeSetContentLen(n->node, x(v), int(v.size()));
        return ML_S_OK;
      }
      return textOut(a, mlNodeName(n));
    case ML_KIND_DOCUMENT_TYPE: {
      auto* m = new MapObj(n->doc);
      m->dtd = reinterpret_cast<xmlDtdPtr>(n->node);
      // Operation 1099 asks for the entities, 1100 for the notations; the map reads one table or
      // the other by this flag.
      m->notations = op == 1100;
      return mlAnswer(m);
    }
    case ML_KIND_NOTATION:
      return textOut(a, str(op == 1101 ? n->notation->PublicID : n->notation->SystemID));
    case ML_KIND_ENTITY: {
      auto* e = reinterpret_cast<xmlEntityPtr>(n->node);
      if (op == 1101) return textOut(a, str(e->ExternalID));
      if (op == 1102) return textOut(a, str(e->SystemID));
      // For an unparsed entity libxml2 keeps the notation's name in `content`. For other entities
      // that field holds their text, so they answer an empty string.
      return textOut(a, e->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ? str(e->content) : "");
    }
    case ML_KIND_IMPLEMENTATION: return implementationOp(a, b);
  }
  return 0;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t MarkloomProc(int32_t operation, int32_t kind,
                                                                      int32_t object, int32_t a, int32_t b,
                                                                      int32_t c, int32_t) {
  if (kind == ML_KIND_LIBRARY) {
    switch (operation) {
      case ML_OP_INITIALISE: {
        // The setup below goes on whatever CoInitialize answers; its result is handed to the
        // caller unchanged.
        int32_t hr = CoInitialize(nullptr);
        mlSetupLibraries();
        mlRegisterDocumentClass();
        return hr;
      }
      case ML_OP_ANSWER_ONE: return 1;
      case ML_OP_ANSWER_TWO: return 2;
      default: return 0;
    }
  }
  if (kind < ML_KIND_NODE || kind > ML_KIND_IMPLEMENTATION) return 0;
  // Run on each call for an object kind, so a caller that never sent ML_OP_INITIALISE still has
  // the libraries set up.
  mlSetupLibraries();
  // For a creation, `object` carries the address of the slot that receives the new document, not
  // an object.
  if (operation == ML_OP_CREATE) return create(kind, object);
  // A release does not compare the object's shape with `kind`. Zero is ignored, while an address
  // that is not in the live table, such as one already freed, faults before anything is read from
  // it.
  if (operation == ML_OP_RELEASE) {
    if (object) {
      MlObject* o = mlLive(object);
      if (!o) throw MarkloomFault();
      mlRelease(o);
    }
    return 0;
  }
  return call(operation, kind, object, a, b, c);
}
