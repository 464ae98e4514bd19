// File-name helpers: splitting a name into drive, directory, base name and
// extension, and rebuilding it.
#include <cstring>
#include <string>

#include "fileio.h"

namespace {
// Splits a file name into four parts by scanning it backwards and builds the other helpers on that
// split. Directories keep their separators and drives their colon, so these parts can simply be
// joined again, while the extension loses its dot and pathGetFileName has to put it back. Parts
// and results longer than their buffers are cut without an error.
void put(char* out, const std::string& s) {
  size_t n = s.size() < FIO_PART_SIZE - 1 ? s.size() : FIO_PART_SIZE - 1;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
}

void copyCut(char* dest, const std::string& s, size_t max) {
  size_t n = s.size() < max ? s.size() : max;
  std::memcpy(dest, s.data(), n);
  dest[n] = 0;
}
}  // namespace

// For "C:\data\a.b.txt" the parts are "C:", "\data\", "a.b" and "txt": only the last dot
// separates, earlier ones stay in the base name.
void pathSplit(const char* name, char* drive, char* dir, char* base, char* ext) {
  std::string d, r, b, e;
  size_t n = std::strlen(name);
  bool hasExt = false;
  // Whichever comes last decides: in "a.b\c" the backslash is met first, so there is no extension
  // and the dot stays with the directory.
  for (size_t i = n; i-- > 1;) {
    char c = name[i];
    if (c == '\\' || c == '/' || c == '.') {
      hasExt = c == '.';
      break;
    }
  }
  enum { EXT, BASE, DIR, DRIVE } part = hasExt ? EXT : BASE;
  bool dotSeen = false;
  for (size_t i = n; i-- > 0;) {
    char c = name[i];
    if (c == ':') part = DRIVE;
    else if ((c == '\\' || c == '/') && part != DRIVE) part = DIR;
    else if (c == '.' && part != DIR && part != DRIVE && !dotSeen) {
      dotSeen = true;
      part = BASE;
      continue;
    }
    std::string* target = part == EXT ? &e : part == BASE ? &b : part == DIR ? &r : &d;
    target->insert(target->begin(), c);
  }
  put(drive, d);
  put(dir, r);
  put(base, b);
  put(ext, e);
}

void pathStripExtension(char* name) {
  char d[FIO_PART_SIZE], r[FIO_PART_SIZE], b[FIO_PART_SIZE], e[FIO_PART_SIZE];
  pathSplit(name, d, r, b, e);
  std::string s = std::string(d) + r + b;
  std::memcpy(name, s.c_str(), s.size() + 1);
}

// The extension is appended as given, so it needs its own dot: "report.txt" with ".lst" gives
// "report.lst".
void pathSetExtension(const char* source, char* dest, const char* ext) {
  char work[FIO_NAME_SIZE];
  copyCut(work, source, FIO_NAME_MAX);
  pathStripExtension(work);
  copyCut(dest, std::string(work) + ext, FIO_NAME_MAX);
}

void pathGetFileName(char* name) {
  char d[FIO_PART_SIZE], r[FIO_PART_SIZE], b[FIO_PART_SIZE], e[FIO_PART_SIZE];
  pathSplit(name, d, r, b, e);
  std::string s = e[0] ? std::string(b) + "." + e : std::string(b);
  std::memcpy(name, s.c_str(), s.size() + 1);
}

void pathGetDirectory(char* name) {
  char d[FIO_PART_SIZE], r[FIO_PART_SIZE], b[FIO_PART_SIZE], e[FIO_PART_SIZE];
  pathSplit(name, d, r, b, e);
  std::string s = std::string(d) + r;
  std::memcpy(name, s.c_str(), s.size() + 1);
}

// Replaces drive and directory: "C:\x\a.txt" with "D:\out" gives "D:\out\a.txt". A null or empty
// dir leaves the name unchanged.
void pathInDirectory(char* name, const char* dir) {
  if (!dir || !*dir) return;
  char file[FIO_NAME_SIZE];
  copyCut(file, name, FIO_NAME_SIZE - 1);
  pathGetFileName(file);
  std::string s(dir);
  char last = s.back();
  if (last != '/' && last != '\\') s += '\\';
  s += file;
  copyCut(name, s, FIO_NAME_SIZE - 1);
}
