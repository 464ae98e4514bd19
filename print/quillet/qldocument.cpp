// The document's life and its pages.
#include "print/quillet/qldocument.h"

#include <algorithm>

#include "platform/process/winprocess.h"
#include "print/quillet/qlerrors.h"

namespace {
const char* const CAPTION = "Quillet";
void showMessage(const char* text) { MessageBoxA(0, text, CAPTION, 0); }
}  // namespace

TQLDocument::TQLDocument() : headers_(std::make_unique<TQLHeaders>()) {
  // Registered before ClearPrinter, so that a change reported while the printer is being set
  // already reaches UpdatePrinterInfo.
  printer_.SetChangeHandler([this] { UpdatePrinterInfo(); });
  printer_.ClearPrinter();
  font_.height = FontHeight(font_.points);
  marginsToDevice();
}

void TQLDocument::UpdatePrinterInfo() {
  if (measure_) DeleteDC(measure_);
  // Cleared before the device test, so with no device selected the member is 0 and not the deleted
  // DC's handle.
  measure_ = 0;
  if (!printer_.Device().empty()) {
    DEVMODEA mode = printer_.CurrentMode();
    measure_ = CreateICA(printer_.Driver().c_str(), printer_.Device().c_str(), printer_.Port().c_str(), &mode);
  }
  font_.points = 12;
  PrinterChanged();
}

TQLDocument::~TQLDocument() {
  dropPage();
  store_.reset();
  // The DC goes before the fonts, because GDI does not delete a font that is still selected into a
  // DC.
  if (measure_) DeleteDC(measure_);
  dropFonts();
}

bool TQLDocument::NewDocument(bool livePreview) {
  livePreview_ = livePreview;
  pageCount_ = subPageCount_ = headerNesting_ = 0;
  headers_->Reset();
  inHeader_ = false;
  // Releases the old store before one is made for the same process id, and leaves the state at
  // QL_NO_DOCUMENT should that fail.
  ClearDocument();
  try {
    store_ = std::make_unique<TQLReportData>(GetCurrentProcessId(), 0);
  } catch (const EQLReportData& e) {
    showMessage(e.what());
    return false;
  }
  store_->SetViewerWindow(0);
  font_.face = "Arial";
  SetFontHeight(12);
  state_ = QL_BUILDING;
  if (livePreview_) startPreview();
  return true;
}

bool TQLDocument::EndDocument() {
  if (state_ != QL_BUILDING) return false;
  // Pending text goes first: flushing it may begin a new page, and closePage must then store that
  // one.
  if (line_.HasItems()) FlushLine();
  bool stored = false;
  try {
    closePage(&stored);
  } catch (const EQLReportData& e) {
    // A block the store cannot map: the program is told, and the document
    // is not reported complete.
    showMessage(e.what());
    return false;
  } catch (const EQLError&) {
    return false;
  }
  if (stored) {
    previewPageCount();
    previewDocumentComplete();
  }
  state_ = QL_ENDED;
  return true;
}

void TQLDocument::ClearDocument() {
  state_ = QL_NO_DOCUMENT;
  closePreview();
  store_.reset();
  dropPage();
  printer_.ClearPrintRange();
}

void TQLDocument::dropPage() {
  if (!canvas_) return;
  DeleteEnhMetaFile(CloseEnhMetaFile(canvas_));
  canvas_ = 0;
}

// Ends the page being recorded and stores it as page number `pageCount_`.
void TQLDocument::closePage(bool* stored) {
  *stored = false;
  if (!canvas_) return;
  HENHMETAFILE page = CloseEnhMetaFile(canvas_);
  // The DC ended with CloseEnhMetaFile, so the member is cleared before anything can throw;
  // otherwise dropPage would close it again.
  canvas_ = 0;
  if (!page) throw EQLError("The page cannot be recorded.");
  bool ok = false;
  try {
    ok = store_ && store_->WritePage(page, pageCount_);
  } catch (...) {
    DeleteEnhMetaFile(page);
    throw;
  }
  DeleteEnhMetaFile(page);
  if (!ok) throw EQLError("The page cannot be stored.");
  *stored = true;
}

void TQLDocument::RecalcTextArea() {
  const QL_PRINTER_METRICS_T& m = printer_.Metrics();
  QL_LAYOUT_T& l = layout_;
  // Margins count from the paper's edge but layout from the printable area, hence the offset: a
  // top margin of 300 with offsetY 100 gives 200, unless topLimit is lower on the page.
  l.textTop = std::max(l.topLimit, margins_.devTop - m.offsetY);
  l.textBottom = std::min(l.bottomLimit, m.pageHeight + m.bottomGap - margins_.devBottom);
  l.bottomExtent = l.textBottom;
  int usable = m.pageWidth;
  // Only the part of a margin beyond the unprintable edge costs width. With pageWidth 2400,
  // margins of 300 and offsets of 100 on both sides, 2000 remain; three columns get 666 each,
  // starting at 200, 866 and 1532, and the last 2 pixels stay unused.
  if (m.offsetX < margins_.devLeft) usable -= margins_.devLeft - m.offsetX;
  if (m.rightGap < margins_.devRight) usable -= margins_.devRight - m.rightGap;
  if (l.columnCount == 0) return;
  int width = usable / l.columnCount;
  int first = std::max(0, margins_.devLeft - m.offsetX);
  for (int i = 0; i < l.columnCount; ++i) {
    l.left[i] = first + i * width;
    l.right[i] = l.left[i] + width;
  }
}

bool TQLDocument::CreatePage(int columns) {
  if (state_ != QL_BUILDING) return false;
  return NewPage(columns, true);
}

bool TQLDocument::NewPage(int columns, bool explicitPage) {
  if (state_ != QL_BUILDING) return false;
  try {
    // Counts overflow pages begun while headers are being written: entries at 0, 1 and 2 pass, and
    // one at 3 throws before the open page is closed.
    if (headerNesting_ >= QL_HEADER_NESTING_LIMIT) throw EHeaderOverFlow();
    if (explicitPage) globalItems_.clear();
    // Columns past the table's 21 are not kept: the page gets 21.
    layout_.columnCount = std::clamp(columns, 1, QL_MAX_COLUMNS);
    bool stored = false;
    // Must precede the increment of pageCount_, which is still the finished page's number. Before
    // the first page there is no canvas and nothing is stored.
    closePage(&stored);
    if (stored) previewPageCount();
    // Checked before a new page is recorded, so that no empty page waits
    // to be stored over the last one.
    if (pageCount_ >= QL_MAX_PAGES) throw EMaxPagesExceeded();
    const QL_PRINTER_METRICS_T& m = printer_.Metrics();
    HDC ic = printer_.InformationDC();
    // The frame is in hundredths of a millimetre while the device reports millimetres: 200 becomes
    // 20000.
    RECT frame{0, 0, GetDeviceCaps(ic, HORZSIZE) * 100, GetDeviceCaps(ic, VERTSIZE) * 100};
    canvas_ = CreateEnhMetaFileA(ic, nullptr, &frame, "Quillet\0Page\0");
    if (!canvas_) throw EQLError("The page cannot be recorded.");
    ++pageCount_;
    ++subPageCount_;
    QL_LAYOUT_T& l = layout_;
    std::copy(l.left, l.left + l.columnCount, l.currentX);
    l.currentY = 0;
    // Limits start afresh on each page, so absolute margins meant for page 1 alone do not carry
    // over; RecalcTextArea reads them afterwards.
    l.topLimit = 0;
    l.bottomLimit = m.pageHeight;
    if (pageCount_ == 1 || margins_.absAllPages) {
      if (margins_.devAbsTop > 0) l.topLimit = margins_.devAbsTop - m.offsetY;
      if (margins_.devAbsBottom > 0) l.bottomLimit = m.pageHeight + m.bottomGap - margins_.devAbsBottom;
    }
    RecalcTextArea();
    // Repeated because RecalcTextArea may just have moved the columns.
    std::copy(l.left, l.left + l.columnCount, l.currentX);
    l.currentY = l.textTop;
    if (!explicitPage) {
      ++headerNesting_;
      bool written = headers_->WriteAllHeaders(*this);
      // The count starts again whether the sections fitted or not, so
      // that one section too large does not refuse every later page.
      headerNesting_ = 0;
      // The new page is already open and counted here, so the caller gets false but the page stays
      // current.
      if (!written) throw EQLError("WriteAllHeaders Failure");
    }
    l.currentX[0] = l.left[0];
    return true;
  } catch (const EHeaderOverFlow& e) {
    showMessage(e.what());
  } catch (const EMaxPagesExceeded& e) {
    showMessage(e.what());
  } catch (const EQLError&) {
  } catch (const EQLReportData& e) {
    showMessage(e.what());
  }
  return false;
}

bool TQLDocument::ConfirmLines(int lines) {
  if (state_ != QL_BUILDING) return false;
  SIZE size{0, 0};
  if (measure_) {
    HFONT font = makeFont();
    HGDIOBJ old = SelectObject(measure_, font);
    GetTextExtentPoint32A(measure_, " ", 1, &size);
    // The old font is put back first, since a selected font cannot be deleted.
    SelectObject(measure_, old);
    DeleteObject(font);
  }
  // Widened to 64 bits so a huge line count cannot overflow. At currentY 2700 with textBottom 2800
  // and 50-pixel lines, two lines fit exactly and three start a page. Without a measuring DC the
  // line height counts as 0.
  if (int64_t(layout_.currentY) + int64_t(lines) * size.cy <= layout_.textBottom) return true;
  return NewPage(layout_.columnCount, false);
}
