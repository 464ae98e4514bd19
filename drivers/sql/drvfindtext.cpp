// Growing texts and parameter lists of the find statements.
#include <cstdlib>
#include <cstring>

#include "drvfind.h"
#include "drvsql.h"

// Collects SQL text and its parameter list in buffers that grow by doubling. Each append either
// completes or posts an out-of-memory error and returns false, so callers chain them with && and
// stop at the first failure. Identifiers go through drvTextAppendName, which adds quotes; other
// text is appended as it stands. A zeroed struct is a valid empty text or list.
bool drvTextAppendN(DRV_TEXT_T* t, const char* text, uint32_t n) {
  if (t->length + n + 1 > t->capacity) {
    // The extra 1 is for the terminator, which length leaves out. With 250 characters held and 10
    // to add, 261 bytes are needed, so 256 doubles to 512.
    uint32_t capacity = t->capacity ? t->capacity : 256;
    while (capacity < t->length + n + 1) capacity *= 2;
    // The result is kept apart because a failed realloc leaves the old block valid and still owned
    // by the text.
    void* grown = std::realloc(t->data, capacity);
    if (!grown) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      return false;
    }
    t->data = static_cast<char*>(grown);
    t->capacity = capacity;
  }
  std::memcpy(t->data + t->length, text, n);
  t->length += n;
  t->data[t->length] = 0;
  return true;
}

bool drvTextAppend(DRV_TEXT_T* t, const char* text) {
  return drvTextAppendN(t, text ? text : "", static_cast<uint32_t>(std::strlen(text ? text : "")));
}

namespace {
// Whether the name is one identifier already in quotes: it begins and ends
// with the quote and every quote inside it is doubled.
bool isQuotedName(const char* name, const char* quote, size_t q) {
  size_t n = std::strlen(name);
  // The length test also keeps n - q from wrapping below zero.
  if (n < 2 * q || std::strncmp(name, quote, q) != 0 || std::strncmp(name + n - q, quote, q) != 0) return false;
  for (size_t i = q; i < n - q;) {
    if (std::strncmp(name + i, quote, q) != 0) {
      ++i;
    } else if (i + 2 * q <= n - q && std::strncmp(name + i + q, quote, q) == 0) {
      i += 2 * q;
    } else {
      // A quote without a partner before the closing one: "a""b" passes, while "a"" fails because
      // its inner quote would need the closing one as its pair.
      return false;
    }
  }
  return true;
}
}  // namespace

bool drvTextAppendName(DRV_TEXT_T* t, const DRV_CONNECTION_T* c, const char* name) {
  // ODBC drivers report a single blank when they have no identifier quote; names are then written
  // unquoted.
  const char* quote = c && c->identifierQuote && std::strcmp(c->identifierQuote, " ") != 0
                          ? c->identifierQuote : "";
  if (!name) name = "";
  size_t q = std::strlen(quote);
  // A name given in quotes stays as written; any other text that only begins
  // with the quote is quoted like every name, so it cannot end the identifier.
  if (q == 0 || isQuotedName(name, quote, q)) return drvTextAppend(t, name);
  if (!drvTextAppend(t, quote)) return false;
  for (const char* p = name; *p;) {
    if (std::strncmp(p, quote, q) == 0) {
      // Doubling keeps a quote inside the identifier: a"b becomes "a""b".
      if (!drvTextAppend(t, quote) || !drvTextAppend(t, quote)) return false;
      p += q;
    } else {
      if (!drvTextAppendN(t, p, 1)) return false;
      ++p;
    }
  }
  return drvTextAppend(t, quote);
}

// Keeps the buffer, so the next text of similar size needs no allocation.
void drvTextClear(DRV_TEXT_T* t) {
  t->length = 0;
  if (t->data) t->data[0] = 0;
}

void drvTextFree(DRV_TEXT_T* t) {
  std::free(t->data);
  *t = DRV_TEXT_T{};
}

const char* drvTextOf(const DRV_TEXT_T* t) { return t->data ? t->data : ""; }

// Items must be added in the order of the markers in the text, as an entry holds just the field
// and the upper-case flag, not a position.
bool drvParamAdd(DRV_PARAMS_T* p, int32_t field, int32_t upper) {
  if (p->count == p->capacity) {
    int32_t capacity = p->capacity ? p->capacity * 2 : 8;
    void* grown = std::realloc(p->items, static_cast<size_t>(capacity) * sizeof(DRV_PARAM_T));
    if (!grown) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      return false;
    }
    p->items = static_cast<DRV_PARAM_T*>(grown);
    p->capacity = capacity;
  }
  p->items[p->count++] = DRV_PARAM_T{field, upper};
  return true;
}

void drvParamsFree(DRV_PARAMS_T* p) {
  std::free(p->items);
  *p = DRV_PARAMS_T{};
}

// Empties the struct but does not free it; it can be filled again afterwards.
void drvWhereFree(DRV_WHERE_T* w) {
  drvTextFree(&w->text);
  drvParamsFree(&w->params);
  for (int32_t i = 0; i < w->alternativeCount; ++i) {
    drvTextFree(&w->alternatives[i].text);
    drvParamsFree(&w->alternatives[i].params);
  }
  std::free(w->alternatives);
  w->alternatives = nullptr;
  w->alternativeCount = 0;
  w->inUse = -1;
}
