// Markloom's objects: reference counting, the table of live objects that
// every pointer from a caller is checked against, and which object offers
// which interface.
#include <cstring>

#include "runtime-ext/markloom/mlpriv.h"

namespace {
// Allocated on first use and never deleted, so an object destroyed while the process exits still
// finds a table to leave.
std::unordered_set<const MlObject*>& liveTable() {
  static auto* table = new std::unordered_set<const MlObject*>;
  return *table;
}

// MlObject has no virtual destructor, so the delete has to name the concrete type. A DocObj also
// carries ML_SHAPE_NODE and must not come here, because its own destructor would be skipped.
void destroy(MlObject* o) {
  switch (o->shape) {
    case ML_SHAPE_NODE: delete static_cast<NodeObj*>(o); break;
    case ML_SHAPE_LIST: delete static_cast<ListObj*>(o); break;
    case ML_SHAPE_MAP: delete static_cast<MapObj*>(o); break;
    case ML_SHAPE_PARSE_ERROR: delete static_cast<ParseErrorObj*>(o); break;
    case ML_SHAPE_IMPLEMENTATION: delete static_cast<ImplObj*>(o); break;
  }
}

// The document objects among the node objects.
std::unordered_set<const MlObject*>& documents() {
  static auto* set = new std::unordered_set<const MlObject*>;
  return *set;
}

int32_t comQuery(COM_UNKNOWN_T* self, const COM_GUID_T* iid, void** out) {
  if (!out) return COM_E_POINTER;
  *out = nullptr;
  if (!iid || !comSameGuid(iid, &COM_IID_IUNKNOWN)) return COM_E_NOINTERFACE;
  // The cast holds because `com` is the first member of MlObject: both share one address.
  auto* o = reinterpret_cast<MlObject*>(self);
  mlAddRef(o);
  *out = self;
  return COM_S_OK;
}
uint32_t comAdd(COM_UNKNOWN_T* self) {
  auto* o = reinterpret_cast<MlObject*>(self);
  mlAddRef(o);
  return o->refs;
}
uint32_t comDrop(COM_UNKNOWN_T* self) {
  auto* o = reinterpret_cast<MlObject*>(self);
  // Worked out before the release, which may delete the object; reading refs afterwards would
  // touch freed memory.
  uint32_t left = o->refs - 1;
  mlRelease(o);
  return left;
}
const COM_UNKNOWN_VTBL_T ML_VTBL = {comQuery, comAdd, comDrop};
}  // namespace

// The count starts at 1, the reference that belongs to whoever created the object.
MlObject::MlObject(ML_SHAPE s) : com{&ML_VTBL}, refs(1), shape(s) { liveTable().insert(this); }
MlObject::~MlObject() { liveTable().erase(this); }

DocState::~DocState() {
  // Orphans first (their names may live in the document's dictionary), and
  // only those still outside every tree: the others go with their tree.
  std::vector<xmlNodePtr> roots;
  // The roots are gathered before anything is freed. If orphan B hangs below orphan A, freeing A
  // frees B too, so testing B's parent inside the freeing loop would read freed memory.
  for (xmlNodePtr n : orphans)
    if (!n->parent) roots.push_back(n);
  for (xmlNodePtr n : roots) xmlFreeNode(n);
  if (doc) xmlFreeDoc(doc);
}

DocObj::DocObj(DOC_REF_T d) : NodeObj(nullptr, nullptr) {
  documents().insert(this);
  show(std::move(d));
}
// `owner` is a raw pointer and the DocState may outlive this object through its node objects, so
// it is cleared here.
DocObj::~DocObj() {
  documents().erase(this);
  if (doc && doc->owner == this) doc->owner = nullptr;
}
// The old tree loses its owner before `doc` is replaced, since the assignment may drop the last
// reference and free that tree. `d` must not be null.
void DocObj::show(DOC_REF_T d) {
  if (doc && doc->owner == this) doc->owner = nullptr;
  doc = std::move(d);
  doc->owner = this;
  node = reinterpret_cast<xmlNodePtr>(doc->doc);
}

// The address is looked up before it is ever dereferenced. Going through uint32_t keeps one with
// the top bit set, such as 0x80000000, from being sign-extended.
MlObject* mlLive(int32_t address) {
  auto* o = reinterpret_cast<MlObject*>(uintptr_t(uint32_t(address)));
  return o && liveTable().count(o) ? o : nullptr;
}

void mlAddRef(MlObject* o) {
  // One more increment would wrap the count to 0 while references are still held.
  if (o->refs == UINT32_MAX) throw MarkloomFault();
  ++o->refs;
}

void mlRelease(MlObject* o) {
  if (--o->refs) return;
  // Must come before destroy(), which would delete a document object as a plain NodeObj.
  if (o->shape == ML_SHAPE_NODE && documents().count(o)) {
    delete static_cast<DocObj*>(o);
    return;
  }
  destroy(o);
}

int32_t mlAnswer(MlObject* o) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(o))); }

int32_t mlLiveCount() { return int32_t(liveTable().size()); }

bool mlOffers(const MlObject* o, int32_t kind) {
  switch (o->shape) {
    case ML_SHAPE_LIST: return kind == ML_KIND_NODE_LIST;
    case ML_SHAPE_MAP: return kind == ML_KIND_NAMED_NODE_MAP;
    case ML_SHAPE_PARSE_ERROR: return kind == ML_KIND_PARSE_ERROR;
    case ML_SHAPE_IMPLEMENTATION: return kind == ML_KIND_IMPLEMENTATION;
    case ML_SHAPE_NODE: break;
  }
  int32_t t = mlDomType(static_cast<const NodeObj*>(o));
  switch (kind) {
    case ML_KIND_NODE: return true;
    case ML_KIND_FRAGMENT: return t == DOM_FRAGMENT;
    // The DOM type alone does not prove a DocObj; callers cast to DocObj on this answer, so
    // membership in documents() is required too.
    case ML_KIND_DOCUMENT: return t == DOM_DOCUMENT && documents().count(o);
    case ML_KIND_CHARACTER_DATA: return t == DOM_TEXT || t == DOM_CDATA || t == DOM_COMMENT;
    case ML_KIND_TEXT: return t == DOM_TEXT || t == DOM_CDATA;
    case ML_KIND_CDATA: return t == DOM_CDATA;
    case ML_KIND_COMMENT: return t == DOM_COMMENT;
    case ML_KIND_ATTRIBUTE: return t == DOM_ATTRIBUTE;
    case ML_KIND_ELEMENT: return t == DOM_ELEMENT;
    case ML_KIND_PI: return t == DOM_PI;
    case ML_KIND_DOCUMENT_TYPE: return t == DOM_DOCUMENT_TYPE;
    case ML_KIND_NOTATION: return t == DOM_NOTATION;
    case ML_KIND_ENTITY: return t == DOM_ENTITY;
    case ML_KIND_ENTITY_REFERENCE: return t == DOM_ENTITY_REFERENCE;
  }
  return false;
}

MlObject* mlCheck(int32_t address, int32_t kind) {
  MlObject* o = mlLive(address);
  if (!o || !mlOffers(o, kind)) throw MarkloomFault();
  return o;
}

// Asking twice for the same ordinary node gives two objects with different addresses, while a
// document is answered by its owner when it has one.
NodeObj* mlNodeObject(const DOC_REF_T& doc, xmlNodePtr node) {
  if (!node) return nullptr;
  if (node->type == XML_DOCUMENT_NODE) return mlDocumentOf(doc);
  return new NodeObj(doc, node);
}

NodeObj* mlNotationObject(const DOC_REF_T& doc, xmlNotationPtr notation) {
  if (!notation) return nullptr;
  auto* n = new NodeObj(doc, nullptr);
  n->notation = notation;
  return n;
}

DocObj* mlNewDocument() {
  auto d = std::make_shared<DocState>();
  d->doc = xmlNewDoc(BAD_CAST "1.0");
  if (!d->doc) throw std::bad_alloc();
  return new DocObj(d);
}

DocObj* mlDocumentOf(const DOC_REF_T& doc) {
  if (doc->owner) {
    mlAddRef(doc->owner);
    return doc->owner;
  }
  return new DocObj(doc);
}
