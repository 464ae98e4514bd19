// Prints one page metafile on a PNG printer, played into the printable area
// as the engine's pages are laid out: the picture the reader program and the
// tests compare.
#pragma once
#include <string>

#include "platform/gdi/winprint.h"
#include "print/common/qlpicture.h"

// Writes `emf` through the printer `printer` (port "FILE:") to `outPng`; the
// printer names the page file "<outPng without .png>-1.png", which is
// answered (empty on failure). A page with pictures is played with its
// pictures in place of their placeholders, as it is printed.
inline std::string qlPrintPagePng(HENHMETAFILE emf, const char* printer, const std::string& outPng,
                                  bool pictures = false) {
  HDC dc = CreateDCA(nullptr, printer, nullptr, nullptr);
  if (!dc) return "";
  RECT area{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
  DOCINFOA info{sizeof(DOCINFOA), "page", outPng.c_str(), nullptr, 0};
  bool ok = StartDocA(dc, &info) > 0 && StartPage(dc) > 0 && (pictures ? qlPlayPageRecords(dc, emf, &area) : PlayEnhMetaFile(dc, emf, &area)) && EndPage(dc) > 0 &&
            EndDoc(dc) > 0;
  DeleteDC(dc);
  if (!ok) return "";
  std::string base = outPng.size() > 4 && outPng.compare(outPng.size() - 4, 4, ".png") == 0
                         ? outPng.substr(0, outPng.size() - 4)
                         : outPng;
  return base + "-1.png";
}
