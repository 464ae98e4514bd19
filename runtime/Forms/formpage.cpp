// Pages: selection, drawing on the console, printing to a channel, colours
// and sizes.
#include <cstring>

#include "console.h"
#include "fieldgroups.h"
#include "formpriv.h"
#include "mxerror.h"
#include "mxheap.h"
#include "seqdev.h"
#include "sysservices.h"
#include "value.h"
#include "vmstate.h"

namespace {
// Stands for a window's cells in page text read from the image. Resident page text needs no marks,
// as walkPage finds its windows by their offsets.
const uint8_t FIELD_MARK = '_';

// Offset of a resident page's text in the screen-page buffer, laid out as the
// loader lays it (the record keeps only the low 16 bits of it).
uint64_t residentTextOffset(int32_t page) {
  uint64_t at = 0;
  for (int32_t p = 0; p < page && uint32_t(p) < prog.pageCount; ++p) {
    const SCREEN_PAGE_T* r = reinterpret_cast<const SCREEN_PAGE_T*>(prog.pages + size_t(p) * PROG_PAGE_RECORD_SIZE);
    // Adds up the records before this page: a resident one takes its whole text, any other only
    // the cells of its windows. A resident page of 2000 bytes and a non-resident one with windows
    // of 10 and 5 give 2015.
    if (r->flags & 1) {
      at += r->length;
      continue;
    }
    for (uint32_t f = r->first; f <= r->last && f < prog.fieldCount; ++f) at += formField(int32_t(f))->length;
  }
  return at;
}

// The page text of a non-resident page, copied from the image (caller frees).
uint8_t* copyImageText(const SCREEN_PAGE_T* p) {
  // The record holds a block number, not a byte offset. Widened to 64 bits before multiplying, so
  // the product cannot wrap.
  uint64_t source = uint64_t(p->text) * PROG_BLOCK_SIZE;
  if (!prog.image || (prog.imageSize && source + p->length > prog.imageSize)) {
    error(VAL_ERR_BAD_IMAGE);
    return nullptr;
  }
  uint8_t* copy = nullptr;
  if (!mx_new(&copy, p->length)) sysFatalError(__FILE__, __LINE__, "pageptr != ((void *)0)");
  std::memcpy(copy, prog.image + source, p->length);
  return copy;
}

// The cells of window f, or null when they lie outside the buffer.
const uint8_t* cellsOf(const FORM_FIELD_T* f) {
  // Summed in 64 bits so that a large offset cannot wrap round and pass the test.
  return prog.formBuffer && uint64_t(f->cells) + f->length <= prog.formBufferSize ? prog.formBuffer + f->cells
                                                                                   : nullptr;
}

// Page text runs on the console; a line feed moves to the next row at the page column.
void writeConsoleText(const uint8_t* text, uint32_t length) {
  uint32_t start = 0;
  // Runs one step past the end, so the last run is written by the same code as the others.
  for (uint32_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != '\n') continue;
    if (i > start) termWriteBlock(reinterpret_cast<const char*>(text + start), int32_t(i - start));
    // rowReached lives in formState because one page arrives in several calls, split at its
    // windows; formDrawPage sets it to the page's row first.
    if (i < length) termGotoRowCol(++formState.rowReached, formState.pageColumn);
    start = i + 1;
  }
}

void writeConsoleWindow(const FORM_FIELD_T* f) {
  const uint8_t* cells = cellsOf(f);
  if (!cells) return;
  termApplyTextColor(formWindowColour(f));
  termWriteBlock(reinterpret_cast<const char*>(cells), f->length);
  // Back to the page colour, since the next text run is written without setting one.
  termApplyTextColor(formState.pageColour);
}

// Channel runs up to a NUL or a line feed; a line feed is the line end; NULs are left out.
void writeChannelText(sfcbtype* channel, const uint8_t* text, uint32_t length) {
  uint32_t start = 0;
  for (uint32_t i = 0; i <= length; ++i) {
    // A NUL ends a run just as a line feed does, but writes nothing itself, so the text on both
    // sides of it joins up.
    if (i < length && text[i] != 0 && text[i] != '\n') continue;
    if (i > start) seqWrite(channel, reinterpret_cast<const char*>(text + start), int32_t(i - start));
    if (i < length && text[i] == '\n') seqWriteNewline(channel);
    start = i + 1;
  }
}

// Lets walkPage serve both the console and a channel: it calls text and window in page order and
// hands ctx through unread.
struct PAGE_WRITER_T {
  void (*text)(void* ctx, const uint8_t* text, uint32_t length);
  void (*window)(void* ctx, const FORM_FIELD_T* f);
  void* ctx;
};

// Walks a page text: the runs between windows and each window's cells.
void walkPage(int32_t page, const PAGE_WRITER_T& out) {
  const SCREEN_PAGE_T* p = formPage(page);
  if (!p || p->length == 0) return;
  uint32_t first = p->first, last = p->last;
  if (p->flags & 1) {
    // The text and cells of a resident page lie together in the form buffer, so the windows are
    // found by their offsets.
    uint64_t at = residentTextOffset(page), end = at + p->length;
    if (end > prog.formBufferSize) return;
    uint64_t pos = at;
    for (uint32_t n = first; n <= last && n < prog.fieldCount; ++n) {
      const FORM_FIELD_T* f = formField(int32_t(n));
      // A window that starts before the place reached or ends past the page is left out, which
      // keeps pos rising and the run lengths below from going negative.
      if (f->cells < pos || f->cells + uint64_t(f->length) > end) continue;
      out.text(out.ctx, prog.formBuffer + pos, uint32_t(f->cells - pos));
      out.window(out.ctx, f);
      pos = f->cells + uint64_t(f->length);
    }
    out.text(out.ctx, prog.formBuffer + pos, uint32_t(end - pos));
    return;
  }
  // The text of any other page comes from the image, with marks where the windows are; the cells
  // themselves still come from the form buffer.
  uint8_t* text = copyImageText(p);
  if (!text) return;
  uint32_t field = first, start = 0, length = p->length;
  for (uint32_t i = 0; i < length;) {
    // Once the page's windows are used up, a mark is ordinary text and is written as it stands.
    if (text[i] != FIELD_MARK || field > last || field >= prog.fieldCount) {
      ++i;
      continue;
    }
    out.text(out.ctx, text + start, i - start);
    const FORM_FIELD_T* f = formField(int32_t(field));
    out.window(out.ctx, f);
    uint32_t run = 0;
    while (i + run < length && text[i + run] == FIELD_MARK && run < f->length) ++run;
    // At least one character is passed over, so a window of length 0 cannot stop the walk.
    i += run ? run : 1;
    start = i;
    ++field;
  }
  out.text(out.ctx, text + start, length - start);
  mx_free(&text);
}

// The page of a group (g < 0) or page (g > 0).
int32_t pageOf(int32_t g) { return formWindowIndex(g) + 1; }
}  // namespace

void formDrawPage() {
  int32_t before = termGetTextColor();
  SCREEN_PAGE_T* p = formPage(vm.currentPage);
  if (!p) return;
  // vm.pageRecord is a copy; later changes to the page's record do not reach it until the page is
  // selected or drawn again.
  std::memcpy(vm.pageRecord, p, PROG_PAGE_RECORD_SIZE);
  formState.pageColour = p->pageColour == FORM_COLOUR_DEFAULT ? 2 : p->pageColour;
  formState.windowColour = p->windowColour == FORM_COLOUR_DEFAULT ? formState.defaultWindowColour : p->windowColour;
  termApplyTextColor(formState.pageColour);
  // A page without a position takes the whole screen, which is cleared in the page colour; a
  // placed page leaves its surroundings alone.
  if (p->row < FORM_NO_POSITION && p->column < FORM_NO_POSITION) {
    formState.pageRow = p->row;
    formState.pageColumn = p->column;
    termGotoRowCol(p->row, p->column);
  } else {
    formState.pageRow = formState.pageColumn = 0;
    termApplyFillColor(formState.pageColour);
    termClearScreen();
    termApplyTextColor(formState.pageColour);
  }
  formState.rowReached = formState.pageRow;
  // A page already marked as shown gets its colours and position set up again, but its text is not
  // rewritten.
  if (formSysint(FSI_PAGE_SHOWN) != vm.currentPage && p->length != 0) {
    PAGE_WRITER_T out = {[](void*, const uint8_t* t, uint32_t n) { writeConsoleText(t, n); },
                         [](void*, const FORM_FIELD_T* f) { writeConsoleWindow(f); }, nullptr};
    walkPage(vm.currentPage, out);
  }
  termApplyTextColor(before);
}

void formSelectPage(int32_t page) {
  if (!formPage(page)) return;
  if (vm.currentPage == page && formSysint(FSI_PAGE_SHOWN) == page) return;
  vm.currentPage = page;
  formDrawPage();
  // Must follow the drawing: formDrawPage skips the text of a page that is already marked as
  // shown.
  formSetSysint(FSI_PAGE_SHOWN, page);
}

// Makes a page current without drawing it, yet marks it as shown, so a later formSelectPage for it
// does nothing.
void formSelectPageQuiet(int32_t g) {
  int32_t page = pageOf(g);
  SCREEN_PAGE_T* p = formPage(page);
  if (!p) return;
  vm.currentPage = page;
  std::memcpy(vm.pageRecord, p, PROG_PAGE_RECORD_SIZE);
  formState.pageColour = p->pageColour == FORM_COLOUR_DEFAULT ? 2 : p->pageColour;
  formState.windowColour = p->windowColour == FORM_COLOUR_DEFAULT ? formState.defaultWindowColour : p->windowColour;
  formState.pageRow = formState.pageColumn = 0;
  formSetSysint(FSI_PAGE_SHOWN, page);
}

// Draws a page into a window the caller has opened, as formOpenPageWindow does before calling
// this.
void formShowPageInWindow(int32_t pageIndex) {
  SCREEN_PAGE_T* p = formPage(pageIndex + 1);
  if (!p) return;
  uint8_t row = p->row, column = p->column;
  // Positions count from the window's corner here, so the page is drawn at 0, 0 and its real place
  // is put back afterwards. The copy in vm.pageRecord keeps the zeros.
  p->row = p->column = 0;
  vm.currentPage = pageIndex + 1;
  // With no page marked as shown, formDrawPage is sure to write the text, even if this page was
  // the current one.
  formSetSysint(FSI_PAGE_SHOWN, 0);
  formDrawPage();
  formSetSysint(FSI_PAGE_SHOWN, vm.currentPage);
  p->row = row;
  p->column = column;
  formState.pageRow = formState.pageColumn = 0;
}

void formPrintPage(sfcbtype* channel, int32_t page) {
  const SCREEN_PAGE_T* p = formPage(page);
  if (!p || !channel) return;
  int32_t earlier = vm.currentPage;
  vm.currentPage = page;
  // Counts the page's full height, whatever number of line feeds its text holds.
  formSetSysint(FSI_LINES_PRINTED, formSysint(FSI_LINES_PRINTED) + p->height);
  PAGE_WRITER_T out = {[](void* c, const uint8_t* t, uint32_t n) { writeChannelText(static_cast<sfcbtype*>(c), t, n); },
                       [](void* c, const FORM_FIELD_T* f) {
                         if (const uint8_t* cells = cellsOf(f)) writeChannelText(static_cast<sfcbtype*>(c), cells, f->length);
                       },
                       channel};
  walkPage(page, out);
  // Printing must not change which page is current on the screen.
  vm.currentPage = earlier;
}

// Gives the stored values, so a colour may be FORM_COLOUR_DEFAULT, which formDrawPage resolves
// only when drawing.
void formGetPageColors(int32_t g, int32_t* windowColour, int32_t* pageColour) {
  const SCREEN_PAGE_T* p = formPage(pageOf(g));
  if (windowColour) *windowColour = p ? p->windowColour : 0;
  if (pageColour) *pageColour = p ? p->pageColour : 0;
}

void formSetPageColors(int32_t g, int32_t windowColour, int32_t pageColour) {
  SCREEN_PAGE_T* p = formPage(pageOf(g));
  if (!p) return;
  // A colour of 0 leaves the stored one unchanged. Nothing is repainted; the new colours show when
  // the page is next drawn.
  if (windowColour) p->windowColour = uint8_t(windowColour);
  if (pageColour) p->pageColour = uint8_t(pageColour);
}

// A group answers with the size of the page it lies on; without a page both sizes are 0.
void formGetPageSize(int32_t g, int32_t* height, int32_t* width) {
  const SCREEN_PAGE_T* p = formPage(pageOf(g));
  if (height) *height = p ? p->height : 0;
  if (width) *width = p ? p->width : 0;
}
