// qlstoreread PID BLOCKS PAGE OUT.png
// Opens the page store of the report program PID as the preview program
// does, maps its blocks 1 to BLOCKS, reads page PAGE and prints it on the
// default printer (a PNG printer on "FILE:") to OUT.png, with its pictures
// drawn when its entry says it has some. Exit codes: 0 the
// page was written, 1 the page could not be read, 2 bad arguments or a store
// or printer that cannot be used.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/print/print.h"
#include "print/common/qlreportdata.h"
#include "print/common/tests/qlpagepng.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: qlstoreread PID BLOCKS PAGE OUT.png\n");
    return 2;
  }
  DWORD pid = DWORD(std::strtoul(argv[1], nullptr, 10));
  int blocks = std::atoi(argv[2]);
  int page = std::atoi(argv[3]);
  try {
    TQLReportData::SetMessageCaption("qlstoreread");
    TQLReportData store(pid, 0, TQLReportData::VIEWER);
    for (int n = 1; n <= blocks; ++n)
      if (!store.AllocateReportBlock(n)) return 2;
    HENHMETAFILE emf = 0;
    if (!store.ReadPage(&emf, page)) {
      std::fprintf(stderr, "qlstoreread: page %d of process %u cannot be read\n", page, unsigned(pid));
      return 1;
    }
    std::string printer = platPrinterDefault();
    std::string written = qlPrintPagePng(emf, printer.c_str(), argv[4], store.HasPictures(page));
    DeleteEnhMetaFile(emf);
    if (written.empty()) {
      std::fprintf(stderr, "qlstoreread: the page cannot be printed on \"%s\"\n", printer.c_str());
      return 2;
    }
    std::printf("%s\n", written.c_str());
    return 0;
  } catch (const EQLReportData& e) {
    std::fprintf(stderr, "qlstoreread: %s\n", e.what());
    return 2;
  }
}
