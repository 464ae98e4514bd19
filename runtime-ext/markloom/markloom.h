// Markloom: the XML document object model of the runtime's XML classes, over
// libxml2 (trees, XPath) and libxslt (transforms). One export:
//
//   MarkloomProc(operation, kind, object, a, b, c, d) -> 32-bit answer
//
// `kind` names the interface `object` is (ML_KIND_*), `operation` the member
// (the runtime's XML message numbers, or the library operations below). Texts
// cross in the runtime's OEM code page; every text written into a caller
// buffer stops at ML_TEXT_CAPACITY bytes before its NUL. Objects are
// reference counted COM objects (IUnknown first); an object pointer that is
// not a live object of this library, or that does not offer the kind's
// interface, raises MarkloomFault (a C++ exception) for the caller's
// protected call to catch. The library keeps no state between calls beyond
// its objects.
#pragma once
#include <cstdint>
#include <exception>

#include "runtime/include/mxrun.h"

enum : int32_t {
  ML_KIND_LIBRARY = 0, ML_KIND_NODE = 1, ML_KIND_NODE_LIST = 2, ML_KIND_NAMED_NODE_MAP = 3,
  ML_KIND_PARSE_ERROR = 4, ML_KIND_FRAGMENT = 5, ML_KIND_DOCUMENT = 6, ML_KIND_CHARACTER_DATA = 7,
  ML_KIND_TEXT = 8, ML_KIND_CDATA = 9, ML_KIND_COMMENT = 10, ML_KIND_ATTRIBUTE = 11, ML_KIND_ELEMENT = 12,
  ML_KIND_PI = 13, ML_KIND_DOCUMENT_TYPE = 14, ML_KIND_NOTATION = 15, ML_KIND_ENTITY = 16,
  ML_KIND_ENTITY_REFERENCE = 17, ML_KIND_IMPLEMENTATION = 18,

  ML_OP_INITIALISE = 0, ML_OP_END = 1, ML_OP_CREATE = 2, ML_OP_RELEASE = 3, ML_OP_ANSWER_ONE = 4,
  ML_OP_ANSWER_TWO = 5, ML_OP_VALUE = 17, ML_OP_SET_VALUE = 18,
};

// Text answers never exceed the runtime's string register.
enum : uint32_t { ML_TEXT_CAPACITY = VM_STRING_CAPACITY };

// HRESULTs the library answers with.
enum : int32_t {
  ML_S_OK = 0, ML_S_FALSE = 1,
  ML_E_FAIL = int32_t(0x80004005u), ML_E_INVALIDARG = int32_t(0x80070057u),
  ML_E_NOINTERFACE = int32_t(0x80004002u), ML_E_POINTER = int32_t(0x80004003u),
};

// A call the library cannot make safely: the object pointer is not one of its
// live objects, or not of the interface the kind names.
struct MarkloomFault : std::exception {
  const char* what() const noexcept override { return "Markloom object fault"; }
};

extern "C" int32_t MarkloomProc(int32_t operation, int32_t kind, int32_t object, int32_t a, int32_t b, int32_t c,
                                int32_t d);
