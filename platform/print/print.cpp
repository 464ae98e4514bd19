// The printer list, device modes and printer handles over WIN.INI.
#include "platform/print/print.h"

#include <strings.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/profile/profile.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// One place is kept for the NUL in dmDeviceName. platPrinterList drops longer names, so a listed
// name fits there uncut.
constexpr size_t NAME_MAX_CHARS = CCHDEVICENAME - 1;

std::string profileString(const std::string& section, const char* key, const char* def = "") {
  // A value longer than this buffer is cut.
  std::vector<char> buf(4096);
  DWORD n = GetProfileStringA(section.c_str(), key, def, buf.data(), DWORD(buf.size()));
  return std::string(buf.data(), n);
}
// The NUL-separated list GetProfileStringA gives for a null key.
std::vector<std::string> sectionKeys(const char* section) {
  std::vector<char> buf(1 << 16);
  DWORD n = GetProfileStringA(section, nullptr, "", buf.data(), DWORD(buf.size()));
  std::vector<std::string> keys;
  // For "Laser\0Pdf\0" the index goes 0, 6, 10. The loop ends at the reported length or at an
  // empty string, whichever comes first.
  for (DWORD i = 0; i < n;) {
    std::string k(buf.data() + i);
    if (k.empty()) break;
    i += DWORD(k.size()) + 1;
    keys.push_back(k);
  }
  return keys;
}
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  // A string of blanks has no first character to find and gives an empty result.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
// Empty fields are kept, so "a,,b" gives three parts and an empty string gives one empty part. The
// result therefore has at least one element, and callers can rely on positions.
std::vector<std::string> splitCommas(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t c = s.find(',', start);
    out.push_back(trim(s.substr(start, c == std::string::npos ? std::string::npos : c - start)));
    if (c == std::string::npos) return out;
    start = c + 1;
  }
}
// A whole decimal number, or false.
bool parseInt(const std::string& s, int* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  long n = strtol(s.c_str(), &end, 10);
  // Text after the number, as in "12pt", fails the whole value. The range spans signed and
  // unsigned 16-bit numbers, and `v` stays untouched on failure.
  if (*end || n < -32768 || n > 65535) return false;
  *v = int(n);
  return true;
}

// Replaces only those defaults of PRINTER_T for which the printer's section holds a usable entry;
// a missing or malformed one leaves the field as it was. `p.name` must be set before, because it
// names the section.
void readCaps(PRINTER_T& p) {
  std::string section = "printer " + p.name;
  int v;
  if (parseInt(profileString(section, "Dpi"), &v) && v > 0) p.dpi = v;
  if (auto parts = splitCommas(profileString(section, "Unprintable")); parts.size() == 4) {
    // The four margins are collected here first, so that one bad value leaves all the old ones in
    // place.
    int u[4];
    bool ok = true;
    for (int i = 0; i < 4; i++) ok = ok && parseInt(parts[i], &u[i]) && u[i] >= 0;
    if (ok) std::copy(u, u + 4, p.unprintable);
  }
  if (parseInt(profileString(section, "Paper"), &v) && platPaperSize(v, nullptr, nullptr)) p.paper = v;
  if (std::string bins = profileString(section, "Bins"); !bins.empty()) {
    std::vector<int> list;
    for (const std::string& b : splitCommas(bins))
      if (parseInt(b, &v) && v > 0) list.push_back(v);
    // An empty result is not stored, because platPrinterMode takes the first bin without asking
    // whether there is one.
    if (!list.empty()) p.bins = list;
  }
  if (parseInt(profileString(section, "Copies"), &v) && v > 0) p.copies = v;
}

// Sizes are in 0.1 mm, so paper 9 with 2100 by 2970 measures 210 by 297 mm. Some rows, such as 4,
// are wider than high; the orientation of a mode is applied on top of what stands here.
struct PAPER_T {
  int paper, width, height;
};
const PAPER_T PAPERS[] = {
    {1, 2193, 2838},  {2, 2193, 2838},  {3, 2838, 4386},  {4, 4386, 2838},  {5, 2193, 3612},  {6, 1419, 2193},
    {7, 1936, 2709},  {8, 2970, 4200},  {9, 2100, 2970},  {10, 2100, 2970}, {11, 1480, 2100}, {12, 2500, 3540},
    {13, 1820, 2570}, {14, 2193, 3354}, {15, 2150, 2750}, {16, 2580, 3612}, {17, 2838, 4386}, {18, 2193, 2838},
    {19, 1000, 2290}, {20, 1064, 2451}, {21, 1161, 2677}, {22, 1161, 2838}, {23, 1290, 2967}, {27, 1100, 2200},
    {28, 1620, 2290}, {29, 2290, 3240}, {30, 2290, 3240}, {31, 1140, 1620}, {32, 1140, 2290}, {33, 2500, 3530},
    {34, 1760, 2500}, {35, 1760, 1250}, {36, 1100, 2300}, {37, 1000, 1935}, {38, 935, 1677},  {39, 3838, 2838},
    {40, 2193, 3096}, {41, 2193, 3354},
};

void copyName(BYTE* dst, const std::string& s) {
  memset(dst, 0, CCHDEVICENAME);
  // At least the last byte keeps its zero from the memset, so the name is terminated even when it
  // is cut.
  memcpy(dst, s.data(), std::min(s.size(), NAME_MAX_CHARS));
}

// ---- Printer handles ----
std::mutex handleLock;
// A handle stands for a name and not for a copy of the settings, so each use reads the profile
// again and sees later changes. `handleLock` guards this map and `nextHandle`.
std::map<HANDLE, std::string> handles;
// Starts above zero, since 0 means no printer to OpenPrinterA and DocumentPropertiesA.
HANDLE nextHandle = 0x50000001u;

// The name is copied under the lock and looked up after it is released, so no profile is read
// while other threads wait for the handle table. An unknown handle and a printer that has since
// left the list give different errors.
bool printerOf(HANDLE h, PRINTER_T* p) {
  std::string name;
  {
    std::lock_guard<std::mutex> g(handleLock);
    auto it = handles.find(h);
    if (it == handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    name = it->second;
  }
  return platPrinterFind(name.c_str(), p);
}

// Strings packed at the buffer's end, after the fixed records.
struct PACKER_T {
  BYTE* buffer;
  DWORD size, fixed = 0, strings = 0;
  // Records grow from the front and strings from the back; they stay apart as long as their sum is
  // within the size.
  bool fits() const { return buffer && fixed + strings <= size; }
  // The length is counted even when there is no room, which is how callers learn the size they
  // need. With a size of 100, "RAW" lands at 96 and a following "abc" at 92. The count only grows,
  // so after the first null every later call gives null too.
  LPSTR put(const std::string& s) {
    strings += DWORD(s.size() + 1);
    if (!fits()) return nullptr;
    char* at = reinterpret_cast<char*>(buffer + size - strings);
    memcpy(at, s.c_str(), s.size() + 1);
    return at;
  }
};
}  // namespace

// Reads the profile afresh on each call. Every key of the devices section is a printer name and
// its value holds driver and port, as in "Laser=drv,LPT1:"; an entry without both is skipped.
std::vector<PRINTER_T> platPrinterList() {
  std::vector<PRINTER_T> list;
  for (const std::string& name : sectionKeys("devices")) {
    if (name.size() > NAME_MAX_CHARS) continue;
    auto parts = splitCommas(profileString("devices", name.c_str()));
    if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) continue;
    PRINTER_T p;
    p.name = name;
    p.driver = parts[0];
    p.port = parts[1];
    readCaps(p);
    list.push_back(p);
  }
  return list;
}

std::string platPrinterDefault() {
  auto parts = splitCommas(profileString("windows", "Device"));
  PRINTER_T p;
  // The spelling of the printer list is returned, not that of the Device entry, because
  // EnumPrintersA and GetPrinterA compare the names exactly.
  return !parts.empty() && platPrinterFind(parts[0].c_str(), &p) ? p.name : std::string();
}

// The comparison ignores case. An empty or null name is treated like an unknown one, and `out` may
// be null when only the existence matters.
bool platPrinterFind(const char* name, PRINTER_T* out) {
  if (name && *name)
    for (const PRINTER_T& p : platPrinterList())
      if (strcasecmp(p.name.c_str(), name) == 0) {
        if (out) *out = p;
        return true;
      }
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  return false;
}

// Either output may be null, which makes this also the test for a known paper number. For an
// unknown one nothing is written.
bool platPaperSize(int paper, int* width, int* height) {
  for (const PAPER_T& p : PAPERS)
    if (p.paper == paper) {
      if (width) *width = p.width;
      if (height) *height = p.height;
      return true;
    }
  return false;
}

bool platDevModePaper(const DEVMODEA& dm, int* width, int* height) {
  int w = 0, h = 0;
  // One of the two flags is enough to choose the user lengths, but both values must then be
  // positive. A paper number missing from the table leads to the same path.
  bool own = (dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) != 0;
  if (!own && !platPaperSize(dm.dmPaperSize, &w, &h)) own = true;
  if (own) {
    w = dm.dmPaperWidth;
    h = dm.dmPaperLength;
    if (w <= 0 || h <= 0) return false;
  }
  // The swap comes last and so covers table and user sizes alike: 2100 by 2970 turns into 2970 by
  // 2100.
  if (dm.dmOrientation == DMORIENT_LANDSCAPE) std::swap(w, h);
  *width = w;
  *height = h;
  return true;
}

// Builds the printer's current mode in two layers: defaults from its capabilities, then the
// settings SetPrinterA stored in its section. It is the base that the other calls merge a caller's
// mode into.
DEVMODEA platPrinterMode(const PRINTER_T& p) {
  DEVMODEA dm{};
  copyName(dm.dmDeviceName, p.name);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEA);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLLATE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = int16_t(p.paper);
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = int16_t(p.bins.front());
  dm.dmPrintQuality = int16_t(p.dpi);
  dm.dmYResolution = int16_t(p.dpi);
  dm.dmCollate = DMCOLLATE_FALSE;
  std::string section = "printer " + p.name;
  DEVMODEA stored = dm;
  // With the flags cleared, only keys found in the profile count in the check and the merge below.
  stored.dmFields = 0;
  struct KEY_T {
    const char* key;
    DWORD field;
    // The member pointer lets one loop fill eight different fields.
    int16_t DEVMODEA::*member;
  };
  const KEY_T keys[] = {
      {"dmOrientation", DM_ORIENTATION, &DEVMODEA::dmOrientation},
      {"dmPaperSize", DM_PAPERSIZE, &DEVMODEA::dmPaperSize},
      {"dmPaperLength", DM_PAPERLENGTH, &DEVMODEA::dmPaperLength},
      {"dmPaperWidth", DM_PAPERWIDTH, &DEVMODEA::dmPaperWidth},
      {"dmDefaultSource", DM_DEFAULTSOURCE, &DEVMODEA::dmDefaultSource},
      {"dmPrintQuality", DM_PRINTQUALITY, &DEVMODEA::dmPrintQuality},
      {"dmCopies", DM_COPIES, &DEVMODEA::dmCopies},
      {"dmCollate", DM_COLLATE, &DEVMODEA::dmCollate},
  };
  // The stored settings stand or fall together: one value that the printer cannot take makes
  // platDevModeValid refuse the set, and the defaults remain.
  for (const KEY_T& k : keys) {
    int v;
    if (parseInt(profileString(section, k.key), &v)) {
      stored.*k.member = int16_t(v);
      stored.dmFields |= k.field;
    }
  }
  // A stored mode the printer cannot take (a hand-edited file) is ignored.
  if (stored.dmFields && platDevModeValid(p, stored)) platDevModeMerge(dm, stored);
  return dm;
}

// Looks only at fields whose flag is set, so a mode with no flags passes whatever its other
// members hold.
bool platDevModeValid(const PRINTER_T& p, const DEVMODEA& dm) {
  DWORD f = dm.dmFields;
  if ((f & DM_ORIENTATION) && dm.dmOrientation != DMORIENT_PORTRAIT && dm.dmOrientation != DMORIENT_LANDSCAPE)
    return false;
  if (f & DM_PAPERSIZE) {
    // A user size, or no paper named with both lengths given: the lengths
    // are the paper.
    if (dm.dmPaperSize == DMPAPER_USER || dm.dmPaperSize == 0) {
      if (!(f & DM_PAPERLENGTH) || !(f & DM_PAPERWIDTH)) return false;
    } else if (!platPaperSize(dm.dmPaperSize, nullptr, nullptr)) {
      return false;
    }
  }
  if ((f & DM_PAPERLENGTH) && dm.dmPaperLength <= 0) return false;
  if ((f & DM_PAPERWIDTH) && dm.dmPaperWidth <= 0) return false;
  // The source must be one of the bins listed for this printer.
  if ((f & DM_DEFAULTSOURCE) && std::find(p.bins.begin(), p.bins.end(), dm.dmDefaultSource) == p.bins.end())
    return false;
  // Either the printer's exact dpi or one of the symbolic qualities, which are the negative
  // numbers from -4 to -1. A 300 dpi printer takes 300 and -4, but not 600.
  if ((f & DM_PRINTQUALITY) && dm.dmPrintQuality != p.dpi &&
      (dm.dmPrintQuality < DMRES_HIGH || dm.dmPrintQuality > DMRES_DRAFT))
    return false;
  if ((f & DM_COPIES) && (dm.dmCopies < 1 || dm.dmCopies > p.copies)) return false;
  if ((f & DM_COLLATE) && dm.dmCollate != DMCOLLATE_FALSE && dm.dmCollate != DMCOLLATE_TRUE) return false;
  return true;
}

// Copies without checking, so callers run platDevModeValid on `in` first. Fields without a flag
// keep the value they had in `mode`.
void platDevModeMerge(DEVMODEA& mode, const DEVMODEA& in) {
  DWORD f = in.dmFields;
  if (f & DM_ORIENTATION) mode.dmOrientation = in.dmOrientation;
  if (f & DM_PAPERSIZE) mode.dmPaperSize = in.dmPaperSize;
  if (f & DM_PAPERLENGTH) mode.dmPaperLength = in.dmPaperLength;
  if (f & DM_PAPERWIDTH) mode.dmPaperWidth = in.dmPaperWidth;
  if (f & DM_DEFAULTSOURCE) mode.dmDefaultSource = in.dmDefaultSource;
  if (f & DM_PRINTQUALITY) mode.dmPrintQuality = in.dmPrintQuality;
  if (f & DM_COPIES) mode.dmCopies = in.dmCopies;
  if (f & DM_COLLATE) mode.dmCollate = in.dmCollate;
  // A table paper drops the user lengths it replaces.
  if ((f & DM_PAPERSIZE) && in.dmPaperSize != DMPAPER_USER && !(f & (DM_PAPERLENGTH | DM_PAPERWIDTH))) {
    // If the old length flags survived, platDevModePaper would go on using the user size in place
    // of the newly chosen paper.
    mode.dmPaperLength = mode.dmPaperWidth = 0;
    mode.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  }
  // Only flags of fields copied above are taken over. This comes after the clearing, so lengths
  // given in `in` are marked again.
  mode.dmFields |= f & (DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_DEFAULTSOURCE |
                        DM_PRINTQUALITY | DM_COPIES | DM_COLLATE);
}

// ---- The calls ----
BOOL EnumPrintersA(DWORD flags, LPSTR, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  if (!needed || !returned || (level != 1 && level != 2 && level != 4 && level != 5)) {
    SetLastError(level == 1 || level == 2 || level == 4 || level == 5 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::vector<PRINTER_T> list = platPrinterList();
  std::string def = platPrinterDefault();
  if (flags & PRINTER_ENUM_DEFAULT) {
    // Without a default printer `def` is empty, matches no name and leaves an empty list.
    std::erase_if(list, [&](const PRINTER_T& p) { return p.name != def; });
  }
  std::vector<DEVMODEA> modes;
  for (const PRINTER_T& p : list) modes.push_back(platPrinterMode(p));
  DWORD record = level == 1 ? sizeof(PRINTER_INFO_1A) : level == 2 ? sizeof(PRINTER_INFO_2A)
               : level == 4 ? sizeof(PRINTER_INFO_4A) : sizeof(PRINTER_INFO_5A);
  PACKER_T pk{buffer, size};
  // The buffer holds all records first, then for level 2 one DEVMODEA per printer, and the strings
  // at its far end. The loop also runs when the buffer is missing or too small, because the string
  // sizes are only known after every put.
  pk.fixed = record * DWORD(list.size());
  if (level == 2) pk.fixed += DWORD(sizeof(DEVMODEA) * list.size());
  for (size_t i = 0; i < list.size(); i++) {
    const PRINTER_T& p = list[i];
    DWORD attrs = PRINTER_ATTRIBUTE_LOCAL | (p.name == def ? PRINTER_ATTRIBUTE_DEFAULT : 0);
    BYTE* at = buffer ? buffer + record * i : nullptr;
    bool room = pk.buffer && pk.fixed <= pk.size;
    if (level == 1) {
      PRINTER_INFO_1A r{PRINTER_ENUM_ICON8, pk.put(p.name + "," + p.driver + "," + p.port), pk.put(p.name), pk.put("")};
      // A record is copied only while everything counted so far fits, so no pointer to a string
      // that was not stored gets into the buffer.
      if (room && pk.fits()) memcpy(at, &r, sizeof r);
    } else if (level == 2) {
      PRINTER_INFO_2A r{};
      r.pPrinterName = pk.put(p.name);
      r.pPortName = pk.put(p.port);
      r.pDriverName = pk.put(p.driver);
      r.pServerName = r.pShareName = r.pComment = r.pLocation = r.pSepFile = r.pParameters = nullptr;
      r.pPrintProcessor = pk.put("vxprint");
      r.pDatatype = pk.put("RAW");
      r.Attributes = attrs;
      if (room && pk.fits()) {
        // Skips all the records, not just those written so far, and then `i` modes.
        auto* dm = reinterpret_cast<DEVMODEA*>(buffer + record * list.size()) + i;
        memcpy(dm, &modes[i], sizeof(DEVMODEA));
        r.pDevMode = dm;
        memcpy(at, &r, sizeof r);
      }
    } else if (level == 4) {
      PRINTER_INFO_4A r{pk.put(p.name), nullptr, attrs};
      if (room && pk.fits()) memcpy(at, &r, sizeof r);
    } else {
      PRINTER_INFO_5A r{pk.put(p.name), pk.put(p.port), attrs, 15000, 45000};
      if (room && pk.fits()) memcpy(at, &r, sizeof r);
    }
  }
  *needed = pk.fixed + pk.strings;
  // An empty printer list needs no bytes and succeeds even with a null buffer. Otherwise the
  // caller gets the size in `needed` and a count of 0, even if some records were already written.
  if (*needed > size || (!buffer && *needed)) {
    *returned = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *returned = DWORD(list.size());
  return TRUE;
}

// Sizes include the terminating NUL: "Laser" needs 6. The needed size is stored in `size` on
// success as well as when the buffer is too small.
BOOL GetDefaultPrinterA(LPSTR buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string def = platPrinterDefault();
  if (def.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  DWORD need = DWORD(def.size() + 1);
  if (!buffer || *size < need) {
    *size = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, def.c_str(), need);
  *size = need;
  return TRUE;
}

BOOL OpenPrinterA(LPSTR name, HANDLE* printer, PRINTER_DEFAULTSA*) {
  if (!printer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *printer = 0;
  PRINTER_T p;
  if (!platPrinterFind(name, &p)) return FALSE;
  std::lock_guard<std::mutex> g(handleLock);
  HANDLE h = nextHandle++;
  // Keeps the listed spelling and not the caller's, so a later lookup starts from the profile's
  // own name.
  handles[h] = p.name;
  *printer = h;
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  std::lock_guard<std::mutex> g(handleLock);
  // erase reports how many entries went; 0 means that the handle was unknown or already closed.
  if (!handles.erase(printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL GetPrinterA(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
  PRINTER_T p;
  if (!printerOf(printer, &p)) return FALSE;
  if (level != 2 || !needed) {
    SetLastError(level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DEVMODEA mode = platPrinterMode(p);
  PACKER_T pk{buffer, size};
  // The layout is that of EnumPrintersA for one printer: the record, its DEVMODEA right behind,
  // and the strings at the end.
  pk.fixed = sizeof(PRINTER_INFO_2A) + sizeof(DEVMODEA);
  PRINTER_INFO_2A r{};
  r.pPrinterName = pk.put(p.name);
  r.pPortName = pk.put(p.port);
  r.pDriverName = pk.put(p.driver);
  r.pPrintProcessor = pk.put("vxprint");
  r.pDatatype = pk.put("RAW");
  r.Attributes = PRINTER_ATTRIBUTE_LOCAL | (p.name == platPrinterDefault() ? PRINTER_ATTRIBUTE_DEFAULT : 0);
  *needed = pk.fixed + pk.strings;
  // Tested only after every string is counted. The pointers gathered up to here may be null when
  // room was short, and they are dropped with `r`.
  if (!buffer || *needed > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* dm = reinterpret_cast<DEVMODEA*>(buffer + sizeof(PRINTER_INFO_2A));
  memcpy(dm, &mode, sizeof mode);
  r.pDevMode = dm;
  // The record goes in last, once its mode pointer is set.
  memcpy(buffer, &r, sizeof r);
  return TRUE;
}

BOOL SetPrinterA(HANDLE printer, DWORD level, BYTE* info, DWORD command) {
  PRINTER_T p;
  if (!printerOf(printer, &p)) return FALSE;
  if (level != 2 || !info || command != 0) {
    SetLastError(level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DEVMODEA* in = reinterpret_cast<const PRINTER_INFO_2A*>(info)->pDevMode;
  if (!in) return TRUE;                     // nothing this layer keeps besides the mode
  // The size is tested before platDevModeValid reads the fields, so a shorter structure is refused
  // first.
  if (in->dmSize < sizeof(DEVMODEA) || !platDevModeValid(p, *in)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller's fields are laid over the current mode and the result is written out whole, so
  // settings it did not flag keep their present values.
  DEVMODEA mode = platPrinterMode(p);
  platDevModeMerge(mode, *in);
  std::string section = "printer " + p.name;
  const std::pair<const char*, int> values[] = {
      {"dmOrientation", mode.dmOrientation}, {"dmPaperSize", mode.dmPaperSize},
      {"dmDefaultSource", mode.dmDefaultSource}, {"dmPrintQuality", mode.dmPrintQuality},
      {"dmCopies", mode.dmCopies}, {"dmCollate", mode.dmCollate},
  };
  // The first failed write ends the call, and the keys written before it stay changed.
  for (const auto& [key, v] : values)
    if (!WriteProfileStringA(section.c_str(), key, std::to_string(v).c_str())) return FALSE;
  bool user = mode.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH);
  std::string length = std::to_string(mode.dmPaperLength), width = std::to_string(mode.dmPaperWidth);
  // A null value deletes the key. Old lengths left in the profile would be read back by
  // platPrinterMode and override the table paper.
  if (!WriteProfileStringA(section.c_str(), "dmPaperLength", user ? length.c_str() : nullptr)) return FALSE;
  if (!WriteProfileStringA(section.c_str(), "dmPaperWidth", user ? width.c_str() : nullptr)) return FALSE;
  return TRUE;
}

LONG DocumentPropertiesA(HWND, HANDLE printer, LPSTR device, LPDEVMODEA out, LPDEVMODEA in, DWORD mode) {
  PRINTER_T p;
  // A handle takes precedence, and `device` is looked up only without one.
  bool found = printer ? printerOf(printer, &p) : platPrinterFind(device, &p);
  if (!found) return -1;
  // With no flags the call just tells how large a buffer the caller must provide.
  if (mode == 0) return LONG(sizeof(DEVMODEA));
  DEVMODEA result = platPrinterMode(p);
  if (mode & DM_IN_BUFFER) {
    if (!in || in->dmSize < sizeof(DEVMODEA) || !platDevModeValid(p, *in)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    platDevModeMerge(result, *in);
  }
  if (mode & DM_OUT_BUFFER) {
    if (!out) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    // The result was built in a local copy, so `out` and `in` may be the same buffer.
    memcpy(out, &result, sizeof result);
  }
  return 1;
}

// With a null `output` the list queries only count. The call is given no buffer size, so the
// caller must first ask for the count and provide that many entries.
int DeviceCapabilitiesA(LPCSTR device, LPCSTR, WORD capability, LPSTR output, const DEVMODEA*) {
  PRINTER_T p;
  if (!platPrinterFind(device, &p)) return -1;
  switch (capability) {
    case DC_PAPERS:
    // Both queries walk the same table in the same order, so the number and the size at one index
    // belong to the same paper.
    case DC_PAPERSIZE: {
      int n = 0;
      for (const PAPER_T& paper : PAPERS) {
        if (output && capability == DC_PAPERS) {
          WORD w = WORD(paper.paper);
          // memcpy avoids any demand on the alignment of the caller's byte buffer.
          memcpy(output + n * sizeof(WORD), &w, sizeof w);
        } else if (output) {
          POINT pt{paper.width, paper.height};
          memcpy(output + n * sizeof(POINT), &pt, sizeof pt);
        }
        n++;
      }
      return n;
    }
    case DC_BINS:
      for (size_t i = 0; output && i < p.bins.size(); i++) {
        WORD w = WORD(p.bins[i]);
        memcpy(output + i * sizeof(WORD), &w, sizeof w);
      }
      return int(p.bins.size());
    case DC_COPIES:
      return p.copies;
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return -1;
  }
}

namespace {
// 0.1 mm to pixels at dpi, rounded to nearest.
int toPixels(int tenths, int dpi) { return int((int64_t(tenths) * dpi * 2 + 254) / 508); }
}  // namespace

bool platPrinterPage(const PRINTER_T& p, const DEVMODEA& dm, PRINTER_PAGE_T* page) {
  int w = 0, h = 0;
  // Used as left, top, right and bottom, in 0.1 mm, on the page as it lies after any landscape
  // swap.
  const int* u = p.unprintable;
  if (!platDevModePaper(dm, &w, &h) || u[0] + u[2] >= w || u[1] + u[3] >= h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  PRINTER_PAGE_T r;
  r.dpi = p.dpi;
  // An inch has 254 tenths of a millimetre. For 2100 at 300 dpi the sum is (1260000 + 254) / 508,
  // which gives 2480 pixels.
  r.physicalWidth = toPixels(w, p.dpi);
  r.physicalHeight = toPixels(h, p.dpi);
  r.offsetX = toPixels(u[0], p.dpi);
  r.offsetY = toPixels(u[1], p.dpi);
  // Subtracting the rounded margins makes the parts add up to the physical width. With margins of
  // 50 on that page, 2480 - 59 - 59 leaves 2362.
  r.horzRes = r.physicalWidth - r.offsetX - toPixels(u[2], p.dpi);
  r.vertRes = r.physicalHeight - r.offsetY - toPixels(u[3], p.dpi);
  // Whole millimetres, rounded to nearest: 2100 - 50 - 50 gives 200.
  r.horzSize = (w - u[0] - u[2] + 5) / 10;
  r.vertSize = (h - u[1] - u[3] + 5) / 10;
  // At a very low dpi rounding can leave no pixels, although the check in 0.1 mm above passed.
  if (r.horzRes <= 0 || r.vertRes <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *page = r;
  return true;
}

// A null `in` asks for the printer's own mode. `out` is written only on success, so a refused mode
// leaves the caller's structure as it was.
bool platPrinterModeFor(const PRINTER_T& p, const DEVMODEA* in, DEVMODEA* out) {
  DEVMODEA mode = platPrinterMode(p);
  if (in) {
    if (in->dmSize < sizeof(DEVMODEA) || !platDevModeValid(p, *in)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    platDevModeMerge(mode, *in);
  }
  *out = mode;
  return true;
}
