// The document, its pages and items, fonts, header tables and charts.
#include "print/quillpress/qpdocument.h"

#include <utility>

namespace {
// The process's one document. The record itself has nothing to destroy, so
// the library's unload (which may run after the process's static objects
// are gone) still finds it.
struct QP_DOCUMENT_REG_T {
  SDocument* document;
};
QP_DOCUMENT_REG_T documentReg = {nullptr};

// Takes ownership and destroys the previous document, so pointers from an earlier qpDocument()
// call are dead afterwards. Null empties the registry, and repeating that is harmless.
void replaceDocument(std::unique_ptr<SDocument> d) {
  delete documentReg.document;
  documentReg.document = d.release();
}

std::unique_ptr<SDocument> newDocument(std::unique_ptr<QP_PRINTER_T> printer) {
  auto d = std::make_unique<SDocument>();
  d->printer = std::move(printer);
  d->printout = std::make_unique<SPrintout>();
  // The printout only borrows the printer; the document owns it.
  d->printout->printer = d->printer.get();
  return d;
}

std::unique_ptr<QP_PRINTER_T> defaultPrinter() {
  auto printer = std::make_unique<QP_PRINTER_T>();
  qpPrinterDefault(printer.get());
  return printer;
}
}  // namespace

bool qpFontEqual(const SFont& a, const SFont& b) {
  return a.size == b.size && a.bold == b.bold && a.underline == b.underline && a.italic == b.italic &&
         a.strikeOut == b.strikeOut && a.color == b.color && a.face == b.face && a.width == b.width &&
         a.align == b.align;
}

void QP_POSITIONS_T::push(int32_t x, int32_t y) {
  // A push onto a full stack is dropped silently, so the next pop returns the last position that
  // did fit.
  if (depth_ == QP_POSITION_DEPTH) return;
  xs_[depth_] = x;
  ys_[depth_] = y;
  depth_++;
}

bool QP_POSITIONS_T::pop(int32_t* x, int32_t* y) {
  // On an empty stack, *x and *y are left untouched.
  if (depth_ == 0) return false;
  depth_--;
  *x = xs_[depth_];
  *y = ys_[depth_];
  return true;
}

// ---- The process's document ----
void qpDocumentCreate() { replaceDocument(newDocument(defaultPrinter())); }

SDocument* qpDocument() { return documentReg.document; }

void qpDocumentClear() {
  SDocument* old = documentReg.document;
  if (!old) return qpDocumentCreate();
  // The old document lets go of its printer object before it is destroyed.
  old->ownsPrinter = 0;
  // Moving the printer out leaves null in the old document, so replaceDocument deletes that
  // document while the same printer object lives on in the new one.
  std::unique_ptr<QP_PRINTER_T> printer = std::move(old->printer);
  replaceDocument(newDocument(std::move(printer)));
}

// Unlike qpDocumentClear, this lets the old printer go with its document and starts from a default
// one.
void qpDocumentClearPrinter() { qpDocumentCreate(); }

void qpDocumentDestroy() { replaceDocument(nullptr); }

// ---- Pages and items ----
int32_t qpPageCreate(SPrintout& p, int32_t columns) {
  auto page = std::make_unique<SPage>();
  page->number = ++p.pageCount;
  page->columns = columns < 0 ? 0 : columns;
  page->printout = &p;
  p.pages.push_back(std::move(page));
  return p.pageCount;
}

SPage* qpPageFind(SPrintout& p, int32_t number) {
  for (auto& page : p.pages)
    if (page->number == number) {
      // A successful lookup also makes the page current; a failed one leaves the current page as
      // it was.
      p.currentPage = page.get();
      return page.get();
    }
  return nullptr;
}

SLine* qpPageAdd(SPage& page, std::unique_ptr<SLine> item) {
  item->sequence = ++page.itemCount;
  page.items.push_back(std::move(item));
  return page.items.back().get();
}

SLine* qpHeaderAdd(SHeader& header, std::unique_ptr<SLine> item) {
  item->sequence = ++header.itemCount;
  header.items.push_back(std::move(item));
  return header.items.back().get();
}

// Equal fonts share one stored object. Each is allocated separately, so returned pointers stay
// valid as the list grows.
const SFont* qpFontIntern(SPrintout& p, const SFont& font) {
  for (auto& f : p.fonts)
    if (qpFontEqual(*f, font)) return f.get();
  p.fonts.push_back(std::make_unique<SFont>(font));
  return p.fonts.back().get();
}

QP_CONTINUATION_T& qpContinuation(SPrintout& p, int32_t physicalPage) {
  // Physical pages count from 1, and anything lower shares the first entry. Page 3 uses index 2
  // and grows a shorter table to three entries, so don't hold the returned reference across a call
  // for a higher page.
  size_t at = physicalPage < 1 ? 0 : size_t(physicalPage - 1);
  if (at >= p.continuation.size()) p.continuation.resize(at + 1);
  return p.continuation[at];
}

void qpContinuationReset(SPrintout& p) {
  for (QP_CONTINUATION_T& c : p.continuation) {
    c.startItem = 1;
    c.textOffset = 0;
  }
  p.lastPhysicalPage = 0;
  p.currentLogicalPage = 0;
}

// ---- Header sections ----
int32_t qpHeaderType(int32_t type) { return type >= 0 && type <= 11 ? type : 4; }

// Builds the key of the header map: table number in the upper 32 bits, position in the lower.
// Types 4 and 5 are keyed by row and id, and id < QP_ROW_IDS keeps neighbouring rows apart. Other
// types ignore the row: type 11 with id 3 gives (2 << 32) | 3, the same slot as type 2 with id 3.
// Returns -1 when out of range.
int64_t qpHeaderSlot(int32_t type, int32_t id, int32_t row) {
  if (id < 0 || id >= QP_TABLE_SIZE) return -1;
  int64_t table = type == 11 ? 2 : type;   // 2 and 11 share one table
  if (type == 4 || type == 5) {
    if (id >= QP_ROW_IDS || row < 0 || row >= QP_TABLE_SIZE) return -1;
    return (table << 32) | (int64_t(row) * QP_ROW_IDS + id);
  }
  return (table << 32) | id;
}

SHeader* qpHeaderBegin(SPrintout& p, int32_t id, int32_t row, int32_t type) {
  // An unknown type such as 12 becomes 4, so its row then counts and is range-checked.
  type = qpHeaderType(type);
  int64_t slot = qpHeaderSlot(type, id, row);
  if (slot < 0) return nullptr;
  auto h = std::make_unique<SHeader>();
  h->id = uint8_t(id);
  h->row = uint16_t(row);
  h->type = type;
  SHeader* made = h.get();
  // A section in the same slot leaves the table, but pages that refer to it
  // keep it until the printout goes.
  auto old = p.headers.find(slot);
  if (old != p.headers.end()) p.replacedHeaders.push_back(std::move(old->second));
  p.headers[slot] = std::move(h);
  p.currentHeader = made;
  return made;
}

SHeader* qpHeaderFind(SPrintout& p, int32_t id, int32_t row, int32_t type) {
  int64_t slot = qpHeaderSlot(qpHeaderType(type), id, row);
  if (slot < 0) return nullptr;
  auto found = p.headers.find(slot);
  return found == p.headers.end() ? nullptr : found->second.get();
}

SHeader* qpHeaderOpen(SPrintout& p) {
  // A closed section stays in currentHeader but is not handed out here.
  return p.currentHeader && !p.currentHeader->closed ? p.currentHeader : nullptr;
}

// ---- Charts ----
int32_t qpChartAdd(SPrintout& p, std::unique_ptr<SDiagram> chart) {
  // Ids stop at QP_TABLE_SIZE - 1. Beyond that the result is 0 and the chart passed in is
  // destroyed.
  if (p.chartCount + 1 >= QP_TABLE_SIZE) return 0;
  chart->id = ++p.chartCount;
  p.charts.push_back(std::move(chart));
  return p.chartCount;
}

SDiagram* qpChartFind(SPrintout& p, int32_t id) {
  // The id is used directly as the index, so chart 1 is looked up at index 1, not 0.
  if (id < 1 || id > p.chartCount || size_t(id) >= p.charts.size()) return nullptr;
  return p.charts[size_t(id)].get();
}
