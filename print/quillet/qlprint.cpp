// The print of the stored pages on the selected printer.
#include <algorithm>
#include <cstdio>

#include "platform/gdi/winprint.h"
#include "print/common/qlpicture.h"
#include "print/common/qlprintform.h"
#include "print/quillet/qldocument.h"
#include "print/quillet/qlerrors.h"

namespace {
// Ends the job when the loop leaves it early.
class Job {
 public:
  explicit Job(HDC dc) : dc_(dc) {}
  ~Job() {
    if (running_) AbortDoc(dc_);
    if (dc_) DeleteDC(dc_);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  bool Start(const char* title) {
    DOCINFOA info{};
    info.cbSize = sizeof info;
    info.lpszDocName = title;
    running_ = dc_ && StartDocA(dc_, &info) > 0;
    return running_;
  }
  bool End() {
    running_ = false;
    return EndDoc(dc_) > 0;
  }
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  bool running_ = false;
};

// The page's frame in the printer's pixels, from the top-left corner.
RECT ownSize(HENHMETAFILE page, const QL_PRINTER_METRICS_T& m) {
  ENHMETAHEADER h{};
  GetEnhMetaFileHeader(page, sizeof h, &h);
  return RECT{0, 0, int((int64_t(h.rclFrame.right) - h.rclFrame.left) * m.dpiX / 2540),
              int((int64_t(h.rclFrame.bottom) - h.rclFrame.top) * m.dpiY / 2540)};
}
}  // namespace

bool TQLDocument::PrintDocument() {
  if (state_ == QL_NO_DOCUMENT) return false;
  if (!store_) throw EQLError("Global shared memory handler not assigned in PrintDocument (Class_TQLDocument, line 473)");
  int first = 1, last = pageCount_;
  const QL_PRINT_RANGE_T& range = printer_.PrintRange();
  if (range.set) {
    first = range.first;
    last = range.last;
  }
  // The page still being recorded is not in the store yet: only finished
  // pages print.
  const int stored = pageCount_ - (canvas_ ? 1 : 0);
  if (first < 1) first = 1;
  if (last > stored) last = stored;
  if (first > last) return false;
  DEVMODEA mode = printer_.ModeForJob();
  Job job(CreateDCA(printer_.Driver().c_str(), printer_.Device().c_str(), printer_.Port().c_str(), &mode));
  if (!job.Start(title_.c_str())) return false;
  const QL_PRINTER_METRICS_T& m = printer_.Metrics();
  const int16_t firstSource = int16_t(printer_.FirstPagePaperSource());
  for (int i = first; i <= last; ++i) {
    const bool sourced = i == first && firstSource != 0;
    int16_t before = 0;
    if (sourced) {
      before = mode.dmDefaultSource;
      printer_.SetDefaultSource(firstSource);
      mode = printer_.ModeForJob();
      ResetDCA(job.dc(), &mode);
    }
    HENHMETAFILE page = 0;
    // A page the store cannot give back fails the job rather than printing blank.
    const bool read = store_->ReadPage(&page, i) && page;
    int ended = 0;
    if (read) {
      StartPage(job.dc());
      if (store_->HasPictures(i)) {
        RECT box{0, 0, m.pageWidth, m.pageHeight};
        qlPlayPageRecords(job.dc(), page, &box);
      } else {
        RECT box = ownSize(page, m);
        PlayEnhMetaFile(job.dc(), page, &box);
      }
      DeleteEnhMetaFile(page);
      ended = EndPage(job.dc());
    }
    if (sourced) {
      // Put back at once, so that the pages after the first, and the
      // printer's later jobs, use the source it had.
      printer_.SetDefaultSource(before);
      mode = printer_.ModeForJob();
      ResetDCA(job.dc(), &mode);
    }
    if (!read || ended <= 0) return false;
  }
  return job.End();
}

bool TQLDocument::ExecutePrintDialog(HWND parent) {
  TfrmPrintSetupNoPrinterSelection form;
  const bool range = state_ == QL_ENDED && !printer_.Option(QL_OPT_NO_PAGE_RANGE);
  unsigned options = QL_FORM_HIDE_PRINT_TO_FILE | QL_FORM_DISABLE_PRINT_TO_FILE;
  if (!range) options |= QL_FORM_NO_PAGE_RANGE;
  if (printer_.Option(QL_OPT_RANGE_PRESELECTED)) options |= QL_FORM_RANGE_PRESELECTED;
  QL_PRINT_FORM_PRINTER_T p;
  p.name = printer_.Device();
  p.copies = printer_.Copies();
  p.collate = [this] { return printer_.Collate(); };
  p.setCollate = [this](bool on) { printer_.SetCollate(on); };
  bool toFile = false;
  int first = 0, last = 0;
  if (!form.Execute(parent, title_, pageCount_, std::max(pageCount_, 1), options, p, &toFile, &first, &last))
    return false;
  printer_.SetNumberOfPrintCopies(p.copies);
  if (range) printer_.SetPrintRange(first, last);
  return true;
}
