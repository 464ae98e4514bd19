// What the export files share: the answers, the argument conversions and
// the state gate every export goes through.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "print/quillet/qldocument.h"

enum : int32_t { QL_ANSWER_TRUE = -1, QL_ANSWER_FALSE = 0 };

// The states an export may run in, as a set.
enum : unsigned {
  QL_IN_0 = 1u << QL_NO_DOCUMENT,
  QL_IN_1 = 1u << QL_BUILDING,
  QL_IN_2 = 1u << QL_ENDED,
  QL_IN_ANY = QL_IN_0 | QL_IN_1 | QL_IN_2,
};

inline int32_t qlAnswer(bool b) { return b ? QL_ANSWER_TRUE : QL_ANSWER_FALSE; }
inline bool qlFlag(int32_t v) { return v != 0; }
// The caller's text copied, up to its NUL; a null pointer is an empty text.
inline std::string qlText(const char* s) { return s ? std::string(s) : std::string(); }

// Runs `body` on the document when it is in one of `states` and answers
// what it answers; 0 without a document, outside those states, or when the
// engine fails inside (nothing of the engine's failures leaves the library).
template <class F>
int32_t qlGate(unsigned states, F body) {
  TQLDocument* doc = qlDocument();
  if (!doc || !(states & (1u << doc->GetDocumentStatus()))) return 0;
  try {
    return body(*doc);
  } catch (const std::exception&) {
    return 0;
  } catch (...) {
    return 0;
  }
}
