// The trees under the objects: node types and names as the DOM tells them,
// and linking that never merges or frees a node.
#include <libxml/entities.h>
#include <libxml/xmlsave.h>

#include <cstring>

#include "runtime-ext/markloom/mlpriv.h"

namespace {
// A null string reads as empty, so callers can pass optional libxml2 fields without a test.
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

std::string qualified(const xmlChar* name, xmlNsPtr ns) {
  std::string n = str(name);
  if (ns && ns->prefix) return str(ns->prefix) + ":" + n;
  return n;
}

// Walks the parent links upwards from node, starting with node itself, so equal arguments give
// true.
bool isAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
  for (xmlNodePtr p = node; p; p = p->parent)
    if (p == candidate) return true;
  return false;
}

std::string serialise(xmlDocPtr doc, xmlNodePtr node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw std::bad_alloc();
  // The declaration is left out here because mlDocumentXml writes its own, and forcing XML keeps
  // an HTML document from being saved by HTML rules.
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  if (save) {
    xmlSaveTree(save, node);
    // Closing flushes the pending output into the buffer, so it has to come before the content is
    // read below.
    xmlSaveClose(save);
  }
  (void)doc;
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}
}  // namespace

// Gives 0 for an object with neither notation nor node, and for libxml2 types without a DOM
// counterpart here. The notation is tested first, so it wins over any node.
int32_t mlDomType(const NodeObj* n) {
  if (n->notation) return DOM_NOTATION;
  if (!n->node) return 0;
  switch (n->node->type) {
    case XML_ELEMENT_NODE: return DOM_ELEMENT;
    case XML_ATTRIBUTE_NODE: return DOM_ATTRIBUTE;
    case XML_TEXT_NODE: return DOM_TEXT;
    case XML_CDATA_SECTION_NODE: return DOM_CDATA;
    case XML_ENTITY_REF_NODE: return DOM_ENTITY_REFERENCE;
    case XML_ENTITY_DECL: case XML_ENTITY_NODE: return DOM_ENTITY;
    case XML_PI_NODE: return DOM_PI;
    case XML_COMMENT_NODE: return DOM_COMMENT;
    case XML_DOCUMENT_NODE: return DOM_DOCUMENT;
    case XML_DTD_NODE: case XML_DOCUMENT_TYPE_NODE: return DOM_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return DOM_FRAGMENT;
    default: return 0;
  }
}

// Walks the tree in document order without recursion, so a very deep tree cannot exhaust the
// stack. The top counts as depth 0: with limit 1 its children pass, but the first grandchild gives
// true. Attributes are not visited.
bool mlTooDeep(xmlNodePtr top, int32_t limit) {
  if (!top) return false;
  int32_t depth = 0;
  for (xmlNodePtr n = top;;) {
    // A reference's children are its entity, a document type's its declarations.
    if (n->children && n->type != XML_ENTITY_REF_NODE && n->type != XML_DTD_NODE) {
      n = n->children;
      if (++depth > limit) return true;
      continue;
    }
    // Climb until a node has a next sibling, but never past top, whose own siblings are outside
    // the walk.
    while (n != top && !n->next) {
      n = n->parent;
      --depth;
    }
    if (n == top) return false;
    n = n->next;
  }
}

// Unlinks the node and records it in the document's orphans, even if it had no parent. Nothing is
// freed, so pointers to the node stay valid.
void mlDetach(DocState* d, xmlNodePtr node) {
  xmlNodePtr parent = node->parent;
  if (parent) {
    // Attributes hang on the parent's properties list, which has no tail pointer, unlike the
    // children list.
    if (node->type == XML_ATTRIBUTE_NODE) {
      auto* a = reinterpret_cast<xmlAttrPtr>(node);
      if (parent->properties == a) parent->properties = a->next;
      if (a->prev) a->prev->next = a->next;
      if (a->next) a->next->prev = a->prev;
    } else {
      if (parent->children == node) parent->children = node->next;
      if (parent->last == node) parent->last = node->prev;
      if (node->prev) node->prev->next = node->next;
      if (node->next) node->next->prev = node->prev;
    }
    node->parent = nullptr;
    node->next = node->prev = nullptr;
  }
  d->orphans.insert(node);
}

// Puts child in front of before, or at the end when before is null. The child must already be
// unlinked and before must be a child of parent, as neither is checked. The orphans set is not
// touched.
void mlLinkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) {
  child->parent = parent;
  if (!before) {
    child->prev = parent->last;
    child->next = nullptr;
    if (parent->last) parent->last->next = child;
    else parent->children = child;
    parent->last = child;
    return;
  }
  child->next = before;
  child->prev = before->prev;
  if (before->prev) before->prev->next = child;
  else parent->children = child;
  before->prev = child;
}

// Appends at the end, so attributes keep the order in which they were added. An attribute of the
// same name is not looked for.
void mlLinkAttribute(xmlNodePtr element, xmlAttrPtr attr) {
  attr->parent = element;
  attr->next = nullptr;
  attr->prev = nullptr;
  if (!element->properties) {
    element->properties = attr;
    return;
  }
  xmlAttrPtr last = element->properties;
  while (last->next) last = last->next;
  last->next = attr;
  attr->prev = last;
}

bool mlMayInsert(xmlNodePtr parent, xmlNodePtr child) {
  if (!parent || !child || parent->doc != child->doc) return false;
  switch (parent->type) {
    case XML_ELEMENT_NODE: case XML_DOCUMENT_FRAG_NODE: case XML_DOCUMENT_NODE: case XML_ATTRIBUTE_NODE: break;
    default: return false;
  }
  switch (child->type) {
    case XML_ELEMENT_NODE: case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: case XML_ENTITY_REF_NODE:
    case XML_PI_NODE: case XML_COMMENT_NODE: case XML_DOCUMENT_FRAG_NODE: break;
    default: return false;
  }
  if (parent->type == XML_ATTRIBUTE_NODE && child->type != XML_TEXT_NODE && child->type != XML_ENTITY_REF_NODE)
    return false;
  if (parent->type == XML_DOCUMENT_NODE) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE ||
        child->type == XML_ENTITY_REF_NODE)
      return false;
    // One document element.
    int32_t elements = child->type == XML_ELEMENT_NODE ? 1 : 0;
    // A fragment counts by the elements directly in it, so one holding two is refused even for an
    // empty document.
    if (child->type == XML_DOCUMENT_FRAG_NODE)
      for (xmlNodePtr c = child->children; c; c = c->next) elements += c->type == XML_ELEMENT_NODE;
    // The child itself is skipped, so moving the present document element within its document
    // counts 1, not 2.
    for (xmlNodePtr c = parent->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && c != child) elements++;
    if (elements > 1) return false;
  }
  // Linking a node below itself would make a cycle, and the parent walks would not end.
  return !isAncestorOrSelf(child, parent);
}

// The loop advances because mlDetach moves node->children on to the next sibling. The old children
// become orphans, and empty text leaves the node with no children instead of an empty text node.
void mlSetChildrenText(DocState* d, xmlNodePtr node, const std::string& text) {
  while (node->children) mlDetach(d, node->children);
  if (text.empty()) return;
  xmlNodePtr t = xmlNewDocTextLen(node->doc, BAD_CAST text.data(), int(text.size()));
  if (!t) throw std::bad_alloc();
  mlLinkChild(node, t, nullptr);
}

// Needs a notation or a node, as the node is read without a null test. Elements and attributes get
// their prefix, as in "a:b".
std::string mlNodeName(const NodeObj* n) {
  if (n->notation) return str(n->notation->name);
  xmlNodePtr x = n->node;
  switch (x->type) {
    case XML_ELEMENT_NODE: return qualified(x->name, x->ns);
    case XML_ATTRIBUTE_NODE: return qualified(x->name, reinterpret_cast<xmlAttrPtr>(x)->ns);
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    case XML_DOCUMENT_FRAG_NODE: return "#document-fragment";
    default: return str(x->name);
  }
}

// Gives the name without the namespace prefix, "b" for "a:b", and an empty string for types that
// have only a fixed "#" name.
std::string mlLocalName(const NodeObj* n) {
  switch (mlDomType(n)) {
    case DOM_ELEMENT: case DOM_ATTRIBUTE: case DOM_ENTITY_REFERENCE: case DOM_PI: case DOM_ENTITY:
    case DOM_DOCUMENT_TYPE: case DOM_NOTATION:
      return n->notation ? str(n->notation->name) : str(n->node->name);
    default: return "";
  }
}

std::string mlNodeText(const NodeObj* n) {
  if (n->notation) return "";
  xmlNodePtr x = n->node;
  if (x->type == XML_DTD_NODE || x->type == XML_ENTITY_DECL) return "";
  // libxml2 returns an allocated copy, which must be released with xmlFree.
  xmlChar* c = xmlNodeGetContent(x);
  std::string s = str(c);
  xmlFree(c);
  return s;
}

// On false, out is left as it was.
bool mlNodeValue(const NodeObj* n, std::string* out) {
  switch (mlDomType(n)) {
    case DOM_TEXT: case DOM_CDATA: case DOM_COMMENT: case DOM_PI: case DOM_ATTRIBUTE:
      *out = mlNodeText(n);
      return true;
    default: return false;
  }
}

std::string mlNodeXml(const NodeObj* n) {
  if (n->notation) {
    std::string s = "<!NOTATION " + str(n->notation->name);
    // With both identifiers this gives PUBLIC "p" "s", and with only a system one SYSTEM "s".
    if (n->notation->PublicID) s += " PUBLIC \"" + str(n->notation->PublicID) + "\"";
    else s += " SYSTEM";
    if (n->notation->SystemID) s += " \"" + str(n->notation->SystemID) + "\"";
    return s + ">";
  }
  if (n->node->type == XML_DOCUMENT_NODE) return mlDocumentXml(n->doc.get());
  std::string s = serialise(n->node->doc, n->node);
  // libxml2 writes an attribute with the space that separates it inside a tag, so " id="1""
  // becomes "id="1"".
  if (n->node->type == XML_ATTRIBUTE_NODE && !s.empty() && s[0] == ' ') s.erase(0, 1);
  return s;
}

std::string mlDocumentXml(DocState* d) {
  std::string s;
  // The encoding is fixed because serialise always produces UTF-8, and a missing version is
  // written as 1.0.
  if (d->declaration) s = "<?xml version=\"" + str(d->doc->version ? d->doc->version : BAD_CAST "1.0") +
                          "\" encoding=\"UTF-8\"?>\n";
  // Each top-level node is saved separately and followed by a newline, the last one included.
  for (xmlNodePtr c = d->doc->children; c; c = c->next) {
    s += serialise(d->doc, c);
    s += "\n";
  }
  return s;
}
