// Markloom's objects: every answer that is an object is one of these, a COM
// object (the IUnknown table first) of one of five shapes. Node objects point
// into a libxml2 tree; the tree's nodes are freed only with the tree itself,
// so a node that leaves the tree (removed, replaced, created and never
// inserted) is kept as an orphan of its document until the last object of
// that document goes. The library never lets libxml2 merge or free a node an
// object may still point to: nodes are linked and unlinked by the functions
// below, never by libxml2's merging calls.
#pragma once
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/com/unknown.h"
#include "runtime-ext/markloom/markloom.h"

enum ML_SHAPE : int32_t { ML_SHAPE_NODE, ML_SHAPE_LIST, ML_SHAPE_MAP, ML_SHAPE_PARSE_ERROR, ML_SHAPE_IMPLEMENTATION };

// DOM node type numbers.
enum : int32_t {
  DOM_ELEMENT = 1, DOM_ATTRIBUTE = 2, DOM_TEXT = 3, DOM_CDATA = 4, DOM_ENTITY_REFERENCE = 5, DOM_ENTITY = 6,
  DOM_PI = 7, DOM_COMMENT = 8, DOM_DOCUMENT = 9, DOM_DOCUMENT_TYPE = 10, DOM_FRAGMENT = 11, DOM_NOTATION = 12,
};

struct DocObj;

// One libxml2 document and what its objects keep alive with it.
struct DocState {
  xmlDocPtr doc = nullptr;
  DocObj* owner = nullptr;                        // the document object, while it shows this tree
  std::unordered_set<xmlNodePtr> orphans;         // nodes outside the tree (linked ones are skipped)
  std::unordered_map<const void*, std::string> dataTypes;
  bool declaration = false;                       // the text it came from began with one
  std::string url;
  ~DocState();
};
typedef std::shared_ptr<DocState> DOC_REF_T;

struct MlObject {
  COM_UNKNOWN_T com;                              // first: the object's address is its IUnknown
  uint32_t refs;
  ML_SHAPE shape;
  explicit MlObject(ML_SHAPE s);
  ~MlObject();
};

// A node of a tree (node != null), or a notation of a document type.
struct NodeObj : MlObject {
  DOC_REF_T doc;
  xmlNodePtr node = nullptr;
  xmlNotationPtr notation = nullptr;
  NodeObj(DOC_REF_T d, xmlNodePtr n) : MlObject(ML_SHAPE_NODE), doc(std::move(d)), node(n) {}
};

// The settings and the last load's error of a document object.
struct ML_PARSE_INFO_T {
  int32_t code = 0, line = 0, linepos = 0, filepos = 0;
  std::string reason, srcText, url;               // UTF-8
};

struct DocObj : NodeObj {
  bool async = true, preserveWhiteSpace = false, resolveExternals = false, validateOnParse = true;
  int32_t readyState = 4;
  ML_PARSE_INFO_T error;
  explicit DocObj(DOC_REF_T d);
  ~DocObj();
  void show(DOC_REF_T d);                        // makes `d` its tree
};

// A node list: the live children of a parent, or a fixed selection.
struct ListObj : MlObject {
  DOC_REF_T doc;
  xmlNodePtr parent = nullptr;
  std::vector<xmlNodePtr> items;
  explicit ListObj(DOC_REF_T d) : MlObject(ML_SHAPE_LIST), doc(std::move(d)) {}
};

// A named node map: the live attributes of an element, or the entities or
// notations of a document type.
struct MapObj : MlObject {
  DOC_REF_T doc;
  xmlNodePtr element = nullptr;
  xmlDtdPtr dtd = nullptr;
  bool notations = false;
  explicit MapObj(DOC_REF_T d) : MlObject(ML_SHAPE_MAP), doc(std::move(d)) {}
};

struct ParseErrorObj : MlObject {
  ML_PARSE_INFO_T info;
  ParseErrorObj() : MlObject(ML_SHAPE_PARSE_ERROR) {}
};

struct ImplObj : MlObject {
  ImplObj() : MlObject(ML_SHAPE_IMPLEMENTATION) {}
};

// ---- Objects (mlobject.cpp) ----------------------------------------------------
// The live object at that address, or null.
MlObject* mlLive(int32_t address);
// The live object offering `kind`'s interface; MarkloomFault otherwise.
MlObject* mlCheck(int32_t address, int32_t kind);
bool mlOffers(const MlObject* o, int32_t kind);
void mlAddRef(MlObject* o);
void mlRelease(MlObject* o);
int32_t mlAnswer(MlObject* o);                    // its address as the answer
// A new object (one reference, the caller's) for a node; null for null.
NodeObj* mlNodeObject(const DOC_REF_T& doc, xmlNodePtr node);
NodeObj* mlNotationObject(const DOC_REF_T& doc, xmlNotationPtr notation);
DocObj* mlNewDocument();
// The document object showing that tree: its owner with a new reference, or
// a new document object adopting the tree.
DocObj* mlDocumentOf(const DOC_REF_T& doc);
int32_t mlLiveCount();

// ---- The document class (mlfactory.cpp) ----------------------------------------
// Registers the document class in the platform's class table.
void mlRegisterDocumentClass();
// A new document through the class table: its HRESULT; *slot the object or 0.
int32_t mlCreateDocument(int32_t* slot);

// ---- Trees (mltree.cpp) --------------------------------------------------------------
// libxml2 copies a tree (clones, transforms) by recursion: trees nested
// deeper than this, which only calls can build, are not copied.
enum : int32_t { ML_COPY_DEPTH = 10000 };
// Whether the tree below `top` nests more than `limit` levels.
bool mlTooDeep(xmlNodePtr top, int32_t limit);
int32_t mlDomType(const NodeObj* n);
// Takes the node out of its parent (or element); it becomes an orphan.
void mlDetach(DocState* d, xmlNodePtr node);
// Links a detached node as a child of parent before `before` (null: last).
void mlLinkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before);
// Whether `child` may become a child of `parent` (types, cycles, documents).
bool mlMayInsert(xmlNodePtr parent, xmlNodePtr child);
// Replaces the node's children by one text node (none for an empty text).
void mlSetChildrenText(DocState* d, xmlNodePtr node, const std::string& text);
// Links an attribute into an element (after its other attributes).
void mlLinkAttribute(xmlNodePtr element, xmlAttrPtr attr);
std::string mlNodeName(const NodeObj* n);
std::string mlLocalName(const NodeObj* n);
std::string mlNodeText(const NodeObj* n);         // the text content
bool mlNodeValue(const NodeObj* n, std::string* out);  // false: the node has none
std::string mlNodeXml(const NodeObj* n);
std::string mlDocumentXml(DocState* d);           // the document as save writes it

// ---- Texts (mltext.cpp) ---------------------------------------------------------------
// Texts, buffers and pointer slots at the caller's addresses are read and
// written through these: an address that is not the caller's memory raises
// MarkloomFault instead of ending the process.
void mlWriteOut(void* target, const void* bytes, size_t n);
// OEM text in (null: empty) to UTF-8.
std::string mlFromOem(const char* text);
// UTF-8 to OEM into `out` with its NUL, cut at ML_TEXT_CAPACITY at a character
// boundary; answers the bytes written with the NUL.
int32_t mlToOem(const std::string& text, char* out);
// The whole text into a zero-filled heap block stored at *target.
int32_t mlToOemHeap(const std::string& text, char** target);
std::u16string mlUtf16(const std::string& utf8);
std::string mlUtf8(const std::u16string& utf16);

// ---- Documents (mlload.cpp) ----------------------------------------------------
// Quiets libxml2's own error output and installs the entity loader.
void mlSetupLibraries();
int32_t mlLoadXml(DocObj* d, const std::string& text);
int32_t mlLoad(DocObj* d, const std::string& location);
int32_t mlSave(DocObj* d, const std::string& destination);
// The style sheet's output for the node; false when the transform fails.
bool mlTransform(NodeObj* node, NodeObj* sheet, std::string* out);
// An XPath selection from the node; false for a malformed expression.
bool mlSelect(NodeObj* node, const std::string& query, std::vector<xmlNodePtr>* out);
