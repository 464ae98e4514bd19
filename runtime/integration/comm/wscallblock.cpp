// Calls of the web-service object class: the request block is checked
// whole against its length and the method's declared shapes, its arguments
// become runtime values on the argument stack, the target runs the method,
// and the result and the by-reference arguments are written back into the
// record as a response block.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "argstack.h"
#include "mxerror.h"
#include "mxheap.h"
#include "platform/codepage/codepage.h"
#include "platform/memory/guardread.h"
#include "runtime/integration/comm/commwebsvc.h"
#include "runtime/integration/comm/wsprivate.h"
#include "structarr.h"
#include "valconv.h"
#include "value.h"
#include "vmstate.h"
#include "xsdvalue.h"

namespace {
// The qualified XML Schema type name the XML-handle messages take.
const char XSD_ANY_TYPE[] = "http://www.w3.org/2001/XMLSchema:anyType";
enum : uint32_t { SLOT_SIZE = 8, MAX_NESTING = 64, ADDRESS_TEXT_LIMIT = 65536 };

int32_t word(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }

// ---- Texts --------------------------------------------------------------------

std::string toOem(const std::u16string& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_OEMCP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_OEMCP, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string fromOem(const char* text, size_t length) {
  if (!text || !length) return std::u16string();
  int n = MultiByteToWideChar(CP_OEMCP, 0, text, int(length), nullptr, 0);
  std::u16string out(size_t(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_OEMCP, 0, text, int(length), out.data(), n);
  return out;
}

// ---- The checked reader of a request block -------------------------------------

struct WS_SLOT_T {
  uint32_t text;                     // offset of the text, 0 empty
  uint32_t count;                    // elements or members
  uint32_t items;                    // offset of the first item offset
};

struct WS_BLOCK_T {
  const uint8_t* bytes;
  uint32_t length;
  uint32_t visits;                   // slots still to read: a block written whole holds fewer
  uint32_t textBytes;                // text bytes the slots may still claim: at most the block

  bool word(uint32_t at, uint32_t* v) const {
    if (uint64_t(at) + 4 > length) return false;
    std::memcpy(v, bytes + at, 4);
    return true;
  }
  // A text that must end inside the block; offset 0 is the empty text.
  bool text(uint32_t at, std::u16string* out) const {
    out->clear();
    if (at == 0) return true;
    for (uint64_t p = at; p + 2 <= length; p += 2) {
      char16_t c;
      std::memcpy(&c, bytes + p, 2);
      if (c == 0) return true;
      out->push_back(c);
    }
    return false;
  }
  bool slot(uint32_t at, WS_SLOT_T* s) {
    if (!visits) return false;
    --visits;
    uint32_t w0, w1;
    if (uint64_t(at) + SLOT_SIZE > length || !word(at, &w0) || !word(at + 4, &w1)) return false;
    if (w0 && w1) return false;
    if (uint64_t(w1) > (uint64_t(length) - at - SLOT_SIZE) / 4) return false;
    *s = WS_SLOT_T{w0, w1, at + SLOT_SIZE};
    return true;
  }
  bool item(const WS_SLOT_T& s, uint32_t i, uint32_t* at) const { return i < s.count && word(s.items + 4 * i, at); }
};

// The block of a record, or false when it holds none.
bool openBlock(const WS_VALUE_RECORD_T* r, WS_BLOCK_T* b) {
  if (!r || !r->text || r->length < 8) return false;
  *b = WS_BLOCK_T{r->text, r->length, r->length / SLOT_SIZE + 1, r->length};
  return true;
}

// Header: the name and the n slot offsets, each inside the block.
bool readHeader(WS_BLOCK_T& b, std::u16string* name, uint32_t* count) {
  uint32_t nameAt = 0;
  if (!b.word(0, &nameAt) || !b.word(4, count)) return false;
  if (uint64_t(*count) > (uint64_t(b.length) - 8) / 4) return false;
  for (uint32_t k = 0; k < *count; ++k) {
    uint32_t at;
    if (!b.word(8 + 4 * k, &at) || uint64_t(at) + SLOT_SIZE > b.length) return false;
  }
  return nameAt != 0 && b.text(nameAt, name);
}

// ---- Shapes: checking the whole block before anything runs ------------------------

bool checkValue(WS_BLOCK_T& b, uint32_t at, int32_t type, uint32_t ref, uint32_t dims, uint32_t depth);

// Slots that share texts could make a small block stand for values many
// times its size: the texts the slots claim may not add up to more than the
// block holds.
bool checkSimple(WS_BLOCK_T& b, uint32_t at) {
  WS_SLOT_T s;
  std::u16string text;
  if (!b.slot(at, &s) || s.count != 0 || !b.text(s.text, &text)) return false;
  uint64_t bytes = 2 * (uint64_t(text.size()) + 1);
  if (bytes > b.textBytes) return false;
  b.textBytes -= uint32_t(bytes);
  return true;
}

bool checkCompound(WS_BLOCK_T& b, uint32_t at, WS_SLOT_T* s) { return b.slot(at, s) && s->text == 0; }

bool checkStruct(WS_BLOCK_T& b, uint32_t at, uint32_t ref, uint32_t depth) {
  WS_SLOT_T s;
  const uint8_t* desc = sdtDescAt(ref);
  if (!desc || !checkCompound(b, at, &s)) return false;
  uint32_t members = sdtMemberCount(desc);
  for (uint32_t i = 0; i < s.count && i < members; ++i) {
    uint32_t item;
    int32_t type = sdtMemberType(desc, i);
    uint32_t mref = sdtMemberRef(desc, i), mdims = 0;
    if (type == TYPE_ARRAY) {
      const uint8_t* a = arrDescAt(mref);
      if (!a) return false;
      wsArrayShape(a, &type, &mref, &mdims);
    }
    if (!b.item(s, i, &item) || !checkValue(b, item, type, mref, mdims, depth + 1)) return false;
  }
  return true;
}

bool checkValue(WS_BLOCK_T& b, uint32_t at, int32_t type, uint32_t ref, uint32_t dims, uint32_t depth) {
  if (depth > MAX_NESTING) return false;
  if (dims > 0) {
    WS_SLOT_T s;
    if (!checkCompound(b, at, &s)) return false;
    for (uint32_t i = 0; i < s.count; ++i) {
      uint32_t item;
      if (!b.item(s, i, &item) || !checkValue(b, item, type, ref, dims - 1, depth + 1)) return false;
    }
    return true;
  }
  if (type == TYPE_STRUCT) return checkStruct(b, at, ref, depth);
  return checkSimple(b, at);
}

// ---- Request values ----------------------------------------------------------------

// What one call remembers until its end.
struct WS_CALL_T {
  WS_OBJECT_T* ws;
  bool schema;                       // XML Schema text forms
  WS_BLOCK_T block;
  std::vector<void*> blocks;         // heap blocks to free after the call
  std::vector<int32_t> handles;      // XML handles to give back (1408)
};

OBJECT_T* target(WS_CALL_T& c) { return objFromId(c.ws->target); }

// A program heap block holding `text` and its NUL; null when memory runs out.
char* heapText(const std::string& text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  heapNoteBlock(p, uint32_t(text.size() + 1));
  return p;
}

// Frees a block the call remembered, unless the program gave it back itself.
void freeProgramBlock(void* p) {
  if (!p || !heapBlockSize(p)) return;
  heapForgetBlock(p);
  std::free(p);
}

// The text of a slot (checked before) in the OEM code page.
std::string slotText(WS_CALL_T& c, uint32_t at) {
  WS_SLOT_T s{};
  std::u16string text;
  c.block.visits = UINT32_MAX;
  if (c.block.slot(at, &s)) c.block.text(s.text, &text);
  return toOem(text);
}

// The register holds `text` converted to `type`.
void textToValue(WS_CALL_T& c, const std::string& text, int32_t type) {
  valSetText(text.data(), uint32_t(text.size()));
  valReg.type = TYPE_STRING;
  if (type == TYPE_STRING) return;
  if (c.schema) xsdTextToValue(text.c_str(), type);
  else valConvert(TYPE_STRING, type);
  valReg.type = type;
}

bool selectMember(ELEMENT_ACCESSOR_T* acc, STRUCT_VALUE_T* value, uint32_t m, bool forWriting) {
  if (!value || !value->descriptor || !value->data || m >= sdtMemberCount(value->descriptor)) return false;
  ELEMENT_ITEM_T item{};
  item.operand = OPERAND_T{int32_t(m), OPERAND_CONSTANT, TYPE_INTEGER};
  *acc = ELEMENT_ACCESSOR_T{};
  acc->type = TYPE_STRUCT;
  acc->record = value;
  acc->pending = 1;
  acc->next = &item;
  int ok = valSelectElement(acc, forWriting ? 1 : 0);
  acc->next = nullptr;
  return ok != 0;
}

void fillStruct(WS_CALL_T& c, uint32_t at, STRUCT_VALUE_T* value);
void fillArray(WS_CALL_T& c, uint32_t at, ARRAY_VALUE_T* array, int32_t level, uint32_t* counter);

WS_SLOT_T compound(WS_CALL_T& c, uint32_t at) {
  WS_SLOT_T s{};
  c.block.visits = UINT32_MAX;
  if (!c.block.slot(at, &s)) s = WS_SLOT_T{};
  return s;
}

// A member or element designated by `acc` from the slot at `at`.
void fillPart(WS_CALL_T& c, uint32_t at, ELEMENT_ACCESSOR_T* acc) {
  if (acc->type == TYPE_ARRAY) {
    ARRAY_VALUE_T* inner = static_cast<ARRAY_VALUE_T*>(acc->record);
    uint32_t counter = 0;
    if (inner && inner->descriptor) fillArray(c, at, inner, int32_t(arrDimCount(inner->descriptor)) - 1, &counter);
  } else if (acc->type == TYPE_STRUCT) {
    fillStruct(c, at, static_cast<STRUCT_VALUE_T*>(acc->record));
  } else {
    textToValue(c, slotText(c, at), acc->type);
    valStoreElement(acc);
  }
}

void fillStruct(WS_CALL_T& c, uint32_t at, STRUCT_VALUE_T* value) {
  if (!value || !value->descriptor) return;
  WS_SLOT_T s = compound(c, at);
  uint32_t members = sdtMemberCount(value->descriptor);
  for (uint32_t i = 0; i < s.count && i < members && !errState.pending; ++i) {
    uint32_t item;
    ELEMENT_ACCESSOR_T acc;
    if (!c.block.item(s, i, &item) || !selectMember(&acc, value, i, true)) return;
    fillPart(c, item, &acc);
  }
}

void fillArray(WS_CALL_T& c, uint32_t at, ARRAY_VALUE_T* array, int32_t level, uint32_t* counter) {
  if (!array || !array->descriptor || level < 0 || !arrUnshare(array)) return;
  WS_SLOT_T s = compound(c, at);
  for (uint32_t i = 0; i < s.count && !errState.pending; ++i) {
    uint32_t item;
    if (!c.block.item(s, i, &item)) return;
    if (level > 0) {
      fillArray(c, item, array, level - 1, counter);
      continue;
    }
    uint8_t* p = arrStorageElement(array, *counter, arrIsDynamic(array->descriptor));
    if (!p) return;   // a fixed array is full
    ++*counter;
    ELEMENT_ACCESSOR_T acc;
    arrStorageAccessor(&acc, array->descriptor, p);
    fillPart(c, item, &acc);
  }
}

// A heap array descriptor of `dims` dynamic dimensions of the element type.
void* arrayDescriptor(int32_t type, uint32_t ref, uint32_t dims) {
  uint8_t* d = nullptr;
  if (!mx_newzero(&d, ARR_HEADER_SIZE + 4 * size_t(dims))) return nullptr;
  uint32_t t = uint32_t(type), r = type == TYPE_STRUCT ? ref : uint32_t(DESC_NONE);
  std::memcpy(d + ARR_ELEM_TYPE, &t, 4);
  std::memcpy(d + ARR_ELEM_DESC, &r, 4);
  std::memcpy(d + ARR_DIM_COUNT, &dims, 4);
  return d;
}

// The argument at slot `at` for parameter `p` into the register.
void argumentValue(WS_CALL_T& c, uint32_t at, const WS_PARAM_T* p) {
  if (!p) {
    textToValue(c, slotText(c, at), TYPE_STRING);
    return;
  }
  if (p->dims > 0) {
    int32_t type = p->type == WS_TYPE_XML ? TYPE_STRING : p->type;
    ARRAY_VALUE_T value{};
    arrSetDescriptor(&value, arrayDescriptor(type, p->structId, uint32_t(p->dims)));
    uint32_t counter = 0;
    if (value.descriptor) fillArray(c, at, &value, int32_t(arrDimCount(value.descriptor)) - 1, &counter);
    arrSetDescriptor(&valReg.arrayValue, nullptr);
    arrSwapValues(&value, &valReg.arrayValue);
    valReg.type = TYPE_ARRAY;
    return;
  }
  if (p->type == TYPE_STRUCT) {
    STRUCT_VALUE_T value{};
    sdtSetDescriptor(&value, sdtDescAt(p->structId));
    fillStruct(c, at, &value);
    sdtSetDescriptor(&valReg.structValue, nullptr);
    sdtSwapValues(&value, &valReg.structValue);
    valReg.type = TYPE_STRUCT;
    return;
  }
  std::string text = slotText(c, at);
  if (p->type == WS_TYPE_XML) {
    char* copy = heapText(text);
    int32_t handle = 0;
    if (copy) {
      c.blocks.push_back(copy);
      handle = objSend(target(c), WS_MSG_XML_FROM_TEXT, word(copy), word(XSD_ANY_TYPE));
    }
    if (handle) c.handles.push_back(handle);
    valReg.type = TYPE_INTEGER;
    valReg.integer = handle;
    return;
  }
  if (p->type == TYPE_ADDRESS) {
    char* copy = heapText(text);
    if (copy) c.blocks.push_back(copy);
    valReg.type = TYPE_ADDRESS;
    valReg.address = uint32_t(word(copy));
    return;
  }
  textToValue(c, text, p->type);
}

// ---- Response blocks -------------------------------------------------------------

// A response being written: the slots first (offsets fixed as they are
// made), then the texts, appended when the slots are done.
struct WS_WRITER_T {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, std::u16string>> texts;   // slot offset, text
  bool failed;                                                // 4381: the value does not fit its entry

  void put(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  uint32_t slot(uint32_t count) {
    uint32_t at = uint32_t(bytes.size());
    bytes.resize(bytes.size() + SLOT_SIZE + 4 * size_t(count), 0);
    put(at + 4, count);
    return at;
  }
  uint32_t textSlot(const char* oem, size_t length) {
    uint32_t at = slot(0);
    texts.emplace_back(at, fromOem(oem, length));
    return at;
  }
  std::vector<uint8_t> finish() {
    for (auto& [at, text] : texts) {
      put(at, uint32_t(bytes.size()));
      size_t from = bytes.size();
      bytes.resize(from + 2 * (text.size() + 1), 0);
      if (!text.empty()) std::memcpy(bytes.data() + from, text.data(), 2 * text.size());
    }
    texts.clear();
    return std::move(bytes);
  }
};

// The text of the NUL-terminated bytes at a program address, read without
// faulting.
std::string addressText(uint32_t address) {
  std::string out;
  if (!address) return out;
  char buffer[256];
  for (uint32_t done = 0; done < ADDRESS_TEXT_LIMIT;) {
    size_t n = platReadGuarded(uintptr_t(address) + done, buffer, sizeof buffer);
    if (!n) break;
    const char* end = static_cast<const char*>(std::memchr(buffer, 0, n));
    out.append(buffer, end ? size_t(end - buffer) : n);
    if (end || n < sizeof buffer) break;
    done += uint32_t(n);
  }
  return out;
}

// The register's simple value of `type` written as one text slot.
uint32_t writeSimple(WS_CALL_T& c, WS_WRITER_T& w, int32_t type) {
  if (valReg.type != type) {
    valConvert(valReg.type, type);
    valReg.type = type;
  }
  if (type == TYPE_ADDRESS) {
    std::string text = addressText(valReg.address);
    c.blocks.push_back(reinterpret_cast<void*>(uintptr_t(valReg.address)));
    return w.textSlot(text.data(), text.size());
  }
  if (type != TYPE_STRING) {
    if (c.schema) xsdValueToText(type);
    else valConvert(type, TYPE_STRING);
    valReg.type = TYPE_STRING;
  }
  return w.textSlot(valReg.text ? valReg.text : "", size_t(valReg.textLength));
}

uint32_t writeStruct(WS_CALL_T& c, WS_WRITER_T& w, STRUCT_VALUE_T* value);
uint32_t writeArray(WS_CALL_T& c, WS_WRITER_T& w, ARRAY_VALUE_T* array, int32_t level, uint32_t* counter);

uint32_t writePart(WS_CALL_T& c, WS_WRITER_T& w, ELEMENT_ACCESSOR_T* acc) {
  if (acc->type == TYPE_ARRAY) {
    ARRAY_VALUE_T* inner = static_cast<ARRAY_VALUE_T*>(acc->record);
    uint32_t counter = 0;
    if (!inner || !inner->descriptor) return w.slot(0);
    return writeArray(c, w, inner, int32_t(arrDimCount(inner->descriptor)) - 1, &counter);
  }
  if (acc->type == TYPE_STRUCT) return writeStruct(c, w, static_cast<STRUCT_VALUE_T*>(acc->record));
  valLoadElement(acc);
  int32_t type = acc->type;
  valReg.type = type;
  if (type == TYPE_ADDRESS) type = TYPE_INTEGER;   // an address inside a value is a number
  return writeSimple(c, w, type);
}

uint32_t writeStruct(WS_CALL_T& c, WS_WRITER_T& w, STRUCT_VALUE_T* value) {
  uint32_t members = value && value->descriptor ? sdtMemberCount(value->descriptor) : 0;
  uint32_t at = w.slot(members);
  for (uint32_t i = 0; i < members; ++i) {
    ELEMENT_ACCESSOR_T acc;
    uint32_t item = selectMember(&acc, value, i, false) ? writePart(c, w, &acc) : w.slot(0);
    w.put(at + SLOT_SIZE + 4 * i, item);
  }
  return at;
}

uint32_t writeArray(WS_CALL_T& c, WS_WRITER_T& w, ARRAY_VALUE_T* array, int32_t level, uint32_t* counter) {
  int32_t n = arrDimSize(array, level);
  if (n < 0) n = 0;
  uint32_t at = w.slot(uint32_t(n));
  for (int32_t i = 0; i < n; ++i) {
    uint32_t item;
    if (level > 0) {
      item = writeArray(c, w, array, level - 1, counter);
    } else {
      uint8_t* p = arrStorageElement(array, *counter, 0);
      ++*counter;
      ELEMENT_ACCESSOR_T acc;
      if (p) {
        arrStorageAccessor(&acc, array->descriptor, p);
        item = writePart(c, w, &acc);
      } else {
        item = w.slot(0);
      }
    }
    w.put(at + SLOT_SIZE + 4 * uint32_t(i), item);
  }
  return at;
}

// The register's value for entry `e`; a value of another shape fails the
// response with the 4381 text.
uint32_t writeValue(WS_CALL_T& c, WS_WRITER_T& w, const WS_PARAM_T& e) {
  if (e.dims > 0) {
    if (valReg.type != TYPE_ARRAY || !valReg.arrayValue.descriptor ||
        arrTotalDims(valReg.arrayValue.descriptor) != uint32_t(e.dims)) {
      w.failed = true;
      return 0;
    }
    ARRAY_VALUE_T value{};
    arrSwapValues(&value, &valReg.arrayValue);
    uint32_t counter = 0;
    uint32_t at = writeArray(c, w, &value, int32_t(arrDimCount(value.descriptor)) - 1, &counter);
    arrSetDescriptor(&value, nullptr);
    return at;
  }
  if (e.type == TYPE_STRUCT) {
    if (valReg.type != TYPE_STRUCT || !valReg.structValue.descriptor ||
        valReg.structValue.descriptor != static_cast<const void*>(sdtDescAt(e.structId))) {
      w.failed = true;
      return 0;
    }
    STRUCT_VALUE_T value{};
    sdtSwapValues(&value, &valReg.structValue);
    uint32_t at = writeStruct(c, w, &value);
    sdtSetDescriptor(&value, nullptr);
    return at;
  }
  if (e.type == WS_TYPE_XML) {
    if (valReg.type != TYPE_INTEGER) valConvert(valReg.type, TYPE_INTEGER);
    int32_t handle = valReg.integer;
    if (!handle) return w.textSlot("", 0);
    c.handles.push_back(handle);
    int32_t answer = objSend(target(c), WS_MSG_XML_TO_TEXT, handle, word(XSD_ANY_TYPE));
    std::string text = addressText(uint32_t(answer));
    freeProgramBlock(reinterpret_cast<void*>(uintptr_t(uint32_t(answer))));
    return w.textSlot(text.data(), text.size());
  }
  return writeSimple(c, w, e.type);
}

void respond(WS_VALUE_RECORD_T* r, int32_t number, const std::vector<uint8_t>& bytes) {
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, bytes.size() ? bytes.size() : 1));
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  r->notOwned = 0;
  r->text = block;
  r->length = block ? uint32_t(bytes.size()) : 0;
  r->number = number;
}

void respondText(WS_VALUE_RECORD_T* r, int32_t number, const char* oem) {
  std::u16string text = fromOem(oem, std::strlen(oem));
  std::vector<uint8_t> bytes(2 * (text.size() + 1), 0);
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), 2 * text.size());
  respond(r, number, bytes);
}

void respondError(WS_VALUE_RECORD_T* r, int number) {
  char text[ERR_TEXT_BUFFER];
  errGetText(number, text);
  respondText(r, WS_ERROR_TEXT, text);
}

// The typed response: the result (on top of the stack) and the
// by-reference arguments of the frame, `passed` of them given.
bool writeTyped(WS_CALL_T& c, const WS_METHOD_T* m, int32_t passed, int32_t resultCell, std::vector<uint8_t>* out) {
  const WS_PARAM_T& result = m->params[m->paramCount];
  std::vector<int32_t> values;   // -1 the result, else a parameter
  if (result.type != WS_TYPE_NONE) values.push_back(-1);
  for (int32_t k = 0; k < m->paramCount; ++k)
    if (m->params[k].byRef) values.push_back(k);
  WS_WRITER_T w{};
  w.slot(uint32_t(values.size()));   // the header: 0, n, the offsets
  for (size_t i = 0; i < values.size() && !w.failed; ++i) {
    int32_t k = values[i];
    uint32_t at;
    if (k < 0) {
      valLoadCell(resultCell);
      at = writeValue(c, w, result);
    } else if (k < passed) {
      valLoadLocal(-2 - k);
      at = writeValue(c, w, m->params[k]);
    } else {
      at = w.slot(0);   // not given: an empty value keeps the places
    }
    w.put(SLOT_SIZE + 4 * uint32_t(i), at);
  }
  if (w.failed) return false;
  *out = w.finish();
  return true;
}

void releaseRequest(WS_VALUE_RECORD_T* r) {
  if (!r->notOwned && r->text) {
    heapForgetBlock(r->text);
    std::free(r->text);
  }
  r->text = nullptr;
  r->length = 0;
  r->number = 0;
  r->notOwned = 0;
}

// Everything after the arguments are on the stack: the send, the response
// and the clean-up of the second frame.
void runMethod(WS_CALL_T& c, WS_VALUE_RECORD_T* r, const WS_METHOD_T* method, int32_t passed) {
  // The method may remove published methods while it runs (1292, 1293,
  // 156): the response follows the shape it was called under, kept here.
  WS_METHOD_T shape = *method;
  std::vector<WS_PARAM_T> table;
  if (method->typed && method->params) table.assign(method->params, method->params + method->paramCount + 1);
  for (WS_PARAM_T& e : table) e.name = nullptr;
  shape.params = table.empty() ? nullptr : table.data();
  shape.name = shape.upperName = shape.description = shape.note = nullptr;
  shape.next = nullptr;
  const WS_METHOD_T* m = &shape;
  vmPushFrame(0);
  objSendStacked(target(c), m->message);
  if (vm.stop == 1) {
    vmPopFrame();
    return;
  }
  releaseRequest(r);
  WS_OBJECT_T* ws = c.ws;
  if (ws->pendingError) {
    respondText(r, WS_ERROR_TEXT, ws->pendingError);
    mx_free(&ws->pendingError);
  } else if (errState.pending) {
    int number = errState.number;
    errClear();
    respondError(r, number);
  } else if (!m->typed || !m->params) {
    WS_WRITER_T w{};
    writeSimple(c, w, valReg.type);
    std::vector<uint8_t> bytes = w.finish();
    if (errState.pending) {
      int number = errState.number;
      errClear();
      respondError(r, number);
    } else {
      respond(r, WS_OK, bytes);
    }
  } else {
    valPushRegister();   // the result stays safe while the others are loaded
    int32_t resultCell = argStack.top;
    std::vector<uint8_t> bytes;
    bool ok = writeTyped(c, m, passed, resultCell, &bytes);
    valPopCell();
    if (errState.pending) {
      int number = errState.number;
      errClear();
      respondError(r, number);
    } else if (!ok) {
      respondError(r, VAL_ERR_NOT_CONVERTIBLE);
    } else {
      respond(r, WS_OK, bytes);
    }
  }
  vmPopFrame();
}
}  // namespace

bool wsCallName(const WS_VALUE_RECORD_T* r, char* out, uint32_t size) {
  WS_BLOCK_T b;
  std::u16string name;
  uint32_t count = 0;
  if (!size || !openBlock(r, &b) || !readHeader(b, &name, &count)) return false;
  std::string oem = toOem(name);
  size_t n = oem.size() < size - 1 ? oem.size() : size - 1;
  std::memcpy(out, oem.data(), n);
  out[n] = 0;
  return true;
}

int32_t wsExecuteCall(WS_OBJECT_T* ws, WS_VALUE_RECORD_T* r, bool schemaForms) {
  mx_free(&ws->pendingError);
  WS_CALL_T c{ws, schemaForms, {}, {}, {}};
  std::u16string name;
  uint32_t count = 0;
  if (!r) return WS_NO_BLOCK;
  vmPushFrame(0);
  int32_t result = WS_NO_BLOCK;
  WS_METHOD_T* m = nullptr;
  bool readable = openBlock(r, &c.block) && readHeader(c.block, &name, &count);
  if (readable) {
    std::string oem = toOem(name);
    valSetText(oem.data(), uint32_t(oem.size()));
    valReg.type = TYPE_STRING;
    m = wsFindMethod(ws, oem.c_str(), nullptr);
    result = m ? WS_OK : WS_NO_METHOD;
  }
  // The arguments the method takes, each checked whole before any runs.
  uint32_t passed = m ? (count < uint32_t(m->paramCount) ? count : uint32_t(m->paramCount)) : 0;
  for (uint32_t k = 0; m && k < passed; ++k) {
    uint32_t at = 0;
    c.block.word(8 + 4 * k, &at);
    const WS_PARAM_T* p = m->typed && m->params ? &m->params[k] : nullptr;
    bool ok = p ? checkValue(c.block, at, p->type, p->structId, uint32_t(p->dims), 0) : checkSimple(c.block, at);
    if (!ok) {
      m = nullptr;
      result = WS_NO_BLOCK;
    }
  }
  if (errState.pending && errState.number == VAL_ERR_BAD_IMAGE) errClear();
  if (result != WS_OK) {
    r->number = result;
    vmPopFrame();
    return result;
  }
  for (uint32_t k = passed; k-- > 0 && !errState.pending;) {
    uint32_t at = 0;
    c.block.word(8 + 4 * k, &at);
    argumentValue(c, at, m->typed && m->params ? &m->params[k] : nullptr);
    if (!errState.pending) valPushRegister();
  }
  if (errState.pending) {
    // A value the runtime cannot take (a text that is no date, ...) fails
    // the call with its error's text; the target does not run.
    int number = errState.number;
    errClear();
    releaseRequest(r);
    respondError(r, number);
  } else {
    runMethod(c, r, m, int32_t(passed));
  }
  for (void* p : c.blocks) freeProgramBlock(p);
  // A handle that came in and went back out again is given back once.
  for (size_t i = 0; i < c.handles.size(); ++i) {
    bool earlier = false;
    for (size_t j = 0; j < i && !earlier; ++j) earlier = c.handles[j] == c.handles[i];
    if (!earlier) objSend(target(c), WS_MSG_XML_RELEASE, c.handles[i], 0);
  }
  vmPopFrame();
  valReg.type = TYPE_INTEGER;
  valReg.integer = r->number;
  return r->number;
}
