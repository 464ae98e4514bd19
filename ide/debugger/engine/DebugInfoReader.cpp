// The debug information file: a header, the source-file names, the line
// table (command index, line, file index) and the local and field symbols.
// The program file: its image's symbol table gives message names, procedure
// scopes, globals, indicators and named constants. Every count, offset and
// text is checked against the file's size before it is used.
#include "engine/DebugInfoReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/TextHelpers.h"
#include "platform/fileio/platfile.h"
#include "platform/pe/pefile.h"
#include "platform/wintypes/lasterror.h"
#include "progimage.h"

namespace dbg {
namespace {
// The DBG_ offsets count from the start of the debug file, the IMG_ offsets from the image inside
// the program file. The two LIMIT values bound what a file can make the reader allocate.
enum : uint32_t {
  DBG_MAGIC_AT = 0, DBG_VERSION_AT = 4, DBG_MINOR_AT = 8, DBG_FILES_AT = 92, DBG_FILE_COUNT_AT = 96,
  DBG_LINES_AT = 100, DBG_LINE_COUNT_AT = 104, DBG_SYMBOLS_AT = 108, DBG_HEADER_SIZE = 112,
  LINE_ENTRY_SIZE = 16, VERSION = 12, VERSION_MINOR = 0,
  IMG_SYMBOL_BLOCK = 180, IMG_VERSION = 208, IMG_VERSION_MINOR = 212, IMG_HIGHEST_COMMAND = 96,
  BLOCK = 128, BUCKETS = 16384, END_MARK = 0xFF, FILE_LIMIT = 0x7fffffffu, LINE_LIMIT = 1u << 24,
};
const char RECOMPILE[] = " Please recompile program with debug information.";

uint32_t word(const std::vector<uint8_t>& f, uint64_t at) {
  // A word that does not fit in the file reads as 0. The offset is 64 bits wide so that the
  // addition cannot wrap around and pass the test.
  if (at + 4 > f.size()) return 0;
  uint32_t v;
  // Copied bytewise because offsets in the file need not be aligned.
  std::memcpy(&v, &f[size_t(at)], 4);
  return v;
}

// The zero-ended text at `at`; false when it runs past `end`.
bool text(const std::vector<uint8_t>& f, uint64_t at, uint64_t end, std::string* out, uint64_t* next) {
  if (at >= end) return false;
  const void* nul = std::memchr(&f[size_t(at)], 0, size_t(end - at));
  if (!nul) return false;
  size_t n = size_t(static_cast<const uint8_t*>(nul) - &f[size_t(at)]);
  // `at` came in by value, so callers may pass the address of their own cursor as `next` and have
  // it moved behind the terminator.
  out->assign(reinterpret_cast<const char*>(&f[size_t(at)]), n);
  *next = at + n + 1;
  return true;
}

// strtol's reading: blanks and a sign, digits up to the first other character.
long number(const std::string& s, size_t from, int base) {
  // A start at or past the end gives 0, as does a text without digits; callers use 0 as the sign
  // of a bad number.
  if (from >= s.size()) return 0;
  return std::strtol(s.c_str() + from, nullptr, base);
}

// Leading decimal digits.
size_t digitsAt(const std::string& v, size_t from) {
  size_t p = from;
  while (p < v.size() && v[p] >= '0' && v[p] <= '9') p++;
  return p - from;
}

// Picks the type from the count of leading digits: up to 8 give |CI, 9 to 14 |CN, 15 or 16 |CQ,
// and more |CR.
std::string byDigits(size_t p, const std::string& v) {
  return (p > 16 ? "|CR" : p > 14 ? "|CQ" : p > 8 ? "|CN" : "|CI") + v;
}

// `p` is the position of the first slash. For "1/15/2024" it is 1; two digits, a slash and four
// digits follow and end the text, so it is a date.
bool isDateRest(const std::string& v, size_t p) {
  // after "D/" : at most 2 digits, '/', 1 to 4 digits ending the text
  size_t i = p + 1, d = digitsAt(v, i);
  if (d > 2) return false;
  i += d;
  if (i >= v.size() || v[i] != '/') return false;
  i++;
  size_t y = digitsAt(v, i);
  return y >= 1 && y <= 4 && i + y == v.size();
}
}  // namespace

// The icode of a named constant's value text.
std::string ConstantIcode(const std::string& v) {
  size_t n = v.size(), p = digitsAt(v, 0);
  // A value that already carries an icode is passed through unchanged, and a quoted one becomes a
  // string constant, before digits are considered.
  if (!v.empty() && v[0] == '|') return v;
  if (!v.empty() && (v[0] == '"' || v[0] == '\'')) return "|CS" + v;
  // "42" becomes "|CI42". The test for p == n comes first so that v[p] is not read past the end;
  // an empty value also ends here.
  if (p <= 8 && (p == n || (v[p] != '.' && v[p] != '/'))) return "|CI" + v;
  if (p < n && (v[p] == 'e' || v[p] == 'E')) return "|CR" + v;
  // At most one character follows the digits, so there is no fraction or date to look at and the
  // digit count decides.
  if (p + 1 >= n) return byDigits(p, v);
  if (v[p] == '.') {
    size_t f = digitsAt(v, p + 1), after = p + 1 + f;
    if (after < n && (v[after] == 'e' || v[after] == 'E')) return "|CR" + v;
    // The fraction's length is judged before the whole part: "12.5" gives |CN, while "0.123456789"
    // with its nine decimals gives |CQ.
    return (f > 16 ? "|CR" : f > 8 ? "|CQ" : p > 16 ? "|CR" : p > 14 ? "|CQ" : "|CN") + v;
  }
  if (v[p] == '/' && p >= 1 && p <= 4 && isDateRest(v, p)) return "|CD" + v;
  return byDigits(p, v);
}

// The order matters: the local symbols of the debug file carry just a scope index, and the ranges
// it refers to come from the program file. The steps report failure by throwing
// std::runtime_error, with whatever was read up to then left in symbols_.
void DebugInfoReader::Load(const std::string& programFile, const std::string& debugFile) {
  ReadDebugFile(debugFile);
  ReadProgramFile(programFile);
  ResolveLocalScopes();
}

std::vector<uint8_t> DebugInfoReader::OpenFile(const std::string& name) {
  // Kept for the error texts of the checks that run on this file afterwards.
  name_ = name;
  int fd = platOpenFile(name.c_str(), PLAT_READ, PLAT_SHARE_READ);
  if (fd < 0)
    throw std::runtime_error("Unable to open " + name + ". " + GetWin32ErrorText(platWinErrorFromErrno(errno)));
  int64_t size = platFileSize(fd);
  std::vector<uint8_t> bytes;
  int err = 0;
  // The limit keeps the size within the 32-bit length and result of the read below.
  if (size < 0 || size > int64_t(FILE_LIMIT)) {
    err = size < 0 ? errno : EFBIG;
  } else {
    bytes.resize(size_t(size));
    // A short read need not set errno, so EIO stands in when it is 0.
    if (size > 0 && platReadFileAt(fd, bytes.data(), uint32_t(size), 0) != int32_t(size)) err = errno ? errno : EIO;
  }
  // Closed before the throw so that the descriptor is not leaked; the error was put in `err` first
  // because closing may change errno.
  platCloseFile(fd);
  if (err)
    throw std::runtime_error("Internal error, unable to map view of file " + name + ". " +
                             GetWin32ErrorText(platWinErrorFromErrno(err)));
  return bytes;
}

// Does not return. The readers rely on that and go on to use the checked value right after the
// call.
void DebugInfoReader::Corrupt(const char* what) {
  throw std::runtime_error("Debug information file " + name_ + " appears corrupt, " + what + "." + RECOMPILE);
}

void DebugInfoReader::ReadDebugFile(const std::string& name) {
  std::vector<uint8_t> f = OpenFile(name);
  CheckDebugHeader(f);
  ReadSourceFiles(f);
  ReadLineTable(f);
  ReadDebugSymbols(f);
}

void DebugInfoReader::CheckDebugHeader(const std::vector<uint8_t>& f) {
  // The size is tested first, since memcmp needs the first four bytes to exist.
  if (f.size() < DBG_HEADER_SIZE || std::memcmp(f.data(), "VMXB", 4) != 0 || word(f, DBG_VERSION_AT) != VERSION ||
      word(f, DBG_MINOR_AT) != VERSION_MINOR)
    throw std::runtime_error("Incompatible debug information file " + name_ +
                             ". Debug information was compiled with an incompatible compiler version." + RECOMPILE);
}

void DebugInfoReader::ReadSourceFiles(const std::vector<uint8_t>& f) {
  fileIndex_.clear();
  uint64_t at = word(f, DBG_FILES_AT), count = word(f, DBG_FILE_COUNT_AT);
  // Every name takes at least its terminator.
  if (count > f.size() || (count && at + count > f.size())) Corrupt("invalid source file table");
  for (uint64_t i = 0; i < count; i++) {
    std::string name;
    if (!text(f, at, f.size(), &name, &at)) Corrupt("invalid source file table");
    // The line table refers to files by position, so the index keeps pointers to the map's
    // elements; these must stay in place while more names are added. A name listed twice leads
    // both positions to the same element.
    auto it = symbols_.sourceFiles.emplace(name, LineVector()).first;
    fileIndex_.push_back(&*it);
  }
}

void DebugInfoReader::ReadLineTable(const std::vector<uint8_t>& f) {
  uint64_t at = word(f, DBG_LINES_AT), count = word(f, DBG_LINE_COUNT_AT);
  if (count == 0) return;
  // The count is compared by division before it is multiplied, and the sum is formed in 64 bits.
  if (count > f.size() / LINE_ENTRY_SIZE || at + count * LINE_ENTRY_SIZE > f.size()) Corrupt("invalid line table entry");
  // Sized from the highest command index of all entries, not only the last.
  uint32_t highest = 0;
  // A first pass finds the highest command, so that the second can store by command index without
  // growing the table; the entries need not be sorted.
  for (uint64_t i = 0; i < count; i++) {
    uint32_t cmd = word(f, at + i * LINE_ENTRY_SIZE);
    if (highestCommand_ && cmd > highestCommand_) Corrupt("invalid line table entry");
    if (cmd > highest) highest = cmd;
  }
  if (highest >= f.size()) Corrupt("invalid line table entry");   // more commands than the file has bytes
  symbols_.commandPositions.assign(size_t(highest) + 1, CommandPosition());
  // The line tables of all source files together hold at most LINE_LIMIT
  // slots: a few entries naming high lines in many files must not take
  // gigabytes.
  uint64_t slots = 0;
  for (const auto& [name, lines] : symbols_.sourceFiles) slots += lines.size();
  auto grow = [&](LineVector& v, uint32_t line) {
    if (v.size() > line) return;
    slots += uint64_t(line) + 1 - v.size();
    if (slots > LINE_LIMIT) Corrupt("invalid line table entry");
    v.resize(size_t(line) + 1, 0);
  };
  int32_t current = int32_t(word(f, at + 8));
  uint32_t highestLine = 0;
  for (uint64_t i = 0; i < count; i++) {
    uint64_t e = at + i * LINE_ENTRY_SIZE;
    uint32_t cmd = word(f, e), line = word(f, e + 4);
    int32_t file = int32_t(word(f, e + 8));
    // The index is read as signed, so a value with the top bit set is negative and refused here.
    if (file < 0 || size_t(file) >= fileIndex_.size()) Corrupt("invalid line table entry");
    if (line >= LINE_LIMIT) Corrupt("invalid line table entry");
    // Entries of one file usually need one resize: the highest line of a run is collected and the
    // table grown when the file changes, or after the loop for the last run.
    if (file != current) {
      if (current >= 0 && size_t(current) < fileIndex_.size()) grow(fileIndex_[size_t(current)]->second, highestLine);
      current = file;
      highestLine = line;
    } else if (line > highestLine) {
      highestLine = line;
    }
    // If a command appears twice, its later entry wins.
    symbols_.commandPositions[cmd] = CommandPosition{fileIndex_[size_t(file)], line};
  }
  if (highestLine != 0) grow(fileIndex_[size_t(current)]->second, highestLine);
  // A line's command is the highest command index carrying it.
  for (size_t c = 1; c < symbols_.commandPositions.size(); c++) {
    const CommandPosition& p = symbols_.commandPositions[c];
    if (p.line == 0 || !p.file) continue;
    // The positions point to const elements, but these live in symbols_.sourceFiles and are not
    // const themselves, so the cast is allowed.
    auto* entry = const_cast<SourceFileMap::value_type*>(p.file);
    grow(entry->second, p.line);
    entry->second[p.line] = uint32_t(c);
  }
}

void DebugInfoReader::ReadDebugSymbols(const std::vector<uint8_t>& f) {
  uint64_t at = word(f, DBG_SYMBOLS_AT);
  // Entries are pairs of zero-ended texts, name then value, up to the end mark or the end of the
  // file.
  while (at < f.size() && f[size_t(at)] != END_MARK) {
    std::string name, value;
    if (!text(f, at, f.size(), &name, &at) || !text(f, at, f.size(), &value, &at))
      Corrupt("invalid symbol table entry");
    if (name.compare(0, 4, "BGS$") != 0 || name.size() < 4 || value.size() < 4) Corrupt("invalid symbol table entry");
    // The value's first four characters are skipped and the next two choose the table; other kinds
    // are passed over before their brackets are checked.
    std::string kind = value.substr(4, 2);
    SymbolTable* table = kind == "|S" || kind == "|R" ? &symbols_.localSymbols
                         : kind == "|F"              ? &symbols_.fieldSymbols
                                                     : nullptr;
    if (!table) continue;
    size_t open = name.find('[', 4), valueOpen = value.find('[', 4);
    if (open == std::string::npos || valueOpen == std::string::npos) Corrupt("invalid symbol table entry");
    // A name "BGS$AMT[" whose value reads "|SN-3[12" after its first four characters gives the
    // name "amt", the icode "|SN-3" and scope index 12. A missing number reads as 0 and is
    // refused.
    int32_t scope = int32_t(number(value, valueOpen + 1, 10));
    if (scope == 0) Corrupt("invalid symbol table entry");
    SymbolRecord r;
    r.name = LowerAscii(name.substr(4, open - 4));
    r.icode = value.substr(4, valueOpen - 4);
    r.scopeIndex = scope;
    table->emplace(r.name, r);
  }
}

void DebugInfoReader::ReadProgramFile(const std::string& name) {
  std::vector<uint8_t> f = OpenFile(name);
  uint32_t image = 0, length = 0;
  // The header length is checked before the version words are read from the image.
  if (!platPeFindRdata(f.data(), uint32_t(f.size()), &image, &length) || length < PROG_HEADER_SIZE ||
      word(f, uint64_t(image) + IMG_VERSION) != VERSION || word(f, uint64_t(image) + IMG_VERSION_MINOR) != VERSION_MINOR)
    throw std::runtime_error("Incompatible program file " + name_ +
                             ". Debug information was compiled with an incompatible compiler version." + RECOMPILE);
  // Must be set before the symbols are read, because the scope entries are checked against it.
  highestCommand_ = word(f, uint64_t(image) + IMG_HIGHEST_COMMAND);
  ReadProgramSymbols(f, image, uint32_t(f.size()));
}

void DebugInfoReader::ReadProgramSymbols(const std::vector<uint8_t>& f, uint32_t image, uint32_t end) {
  uint64_t block = word(f, uint64_t(image) + IMG_SYMBOL_BLOCK);
  if (block == 0) return;
  // The word counts units of BLOCK bytes: 10 means 1280 bytes after the start of the image.
  uint64_t table = uint64_t(image) + BLOCK * block;
  if (table + 4ull * BUCKETS > end) return;   // the table lies outside the file: no symbols
  // The entries begin at the lowest bucket head that names one.
  uint32_t first = 0;
  // The buckets serve just to find where the entries start. From there the walk goes through them
  // one after the other, without hashing a name or following a chain.
  for (uint32_t b = 0; b < BUCKETS; b++) {
    uint32_t head = word(f, table + 4ull * b);
    if (head != 0 && (first == 0 || head < first)) first = head;
  }
  if (first == 0) return;
  uint64_t at = uint64_t(image) + first;
  while (at < end && f[size_t(at)] != END_MARK) {
    std::string name, value;
    // Unlike in the debug file, a cut entry is no error here; the symbols collected so far are
    // kept.
    if (!text(f, at, end, &name, &at) || !text(f, at, end, &value, &at)) return;   // a cut text ends the walk
    if (name.compare(0, 4, "MSG_") == 0 || name.compare(0, 4, "GET_") == 0 || name.compare(0, 4, "SET_") == 0) {
      long id;
      // The hexadecimal form must be tested first, as "|CI" is also a prefix of it: "|CI$1F" and
      // "|CI31" both give 31.
      if (value.compare(0, 4, "|CI$") == 0) id = number(value, 4, 16);
      else if (value.compare(0, 3, "|CI") == 0) id = number(value, 3, 10);
      else continue;
      // Of several names with the same id, the last one read stays.
      symbols_.messageNames[int32_t(id)] = LowerAscii(name);
      continue;
    }
    if (name.compare(0, 4, "OBJ$") == 0) {
      size_t mark = name.find("$ENDPROC", 4);
      if (mark == std::string::npos) continue;
      // "OBJ$41$ENDPROC" with the value "57" covers commands 42 to 57. A missing number reads as 0
      // and makes firstCmd 1, which is refused below.
      uint32_t firstCmd = uint32_t(number(name.substr(0, mark), 4, 10)) + 1;
      uint32_t lastCmd = uint32_t(number(value, 0, 10));
      if (firstCmd == 1 || lastCmd < firstCmd || (highestCommand_ && lastCmd > highestCommand_))
        Corrupt("invalid scope entry");
      // Checked before the resize so that a huge number in a small file cannot claim the memory.
      if (lastCmd >= end) Corrupt("invalid scope entry");   // more commands than the file has bytes
      if (scopes_.size() <= lastCmd) scopes_.resize(size_t(lastCmd) + 1);
      // Each command of the procedure gets the whole range, so a local symbol can name any of them
      // as its scope index.
      for (uint32_t c = firstCmd; c <= lastCmd; c++) scopes_[c] = ScopeRange{firstCmd, lastCmd};
      continue;
    }
    SymbolRecord r;
    r.name = LowerAscii(name);
    if (value.compare(0, 2, "|V") == 0 || value.compare(0, 2, "|G") == 0) {
      r.icode = value;
      symbols_.globalSymbols.emplace(r.name, r);
    } else if (value.compare(0, 2, "|C") == 0 ||
               (!value.empty() && (value[0] == '"' || value[0] == '\'' || (value[0] >= '0' && value[0] <= '9')))) {
      // Bare numbers and quoted texts get their icode here; a value that starts with "|C" comes
      // back unchanged.
      r.icode = ConstantIcode(value);
      symbols_.constantSymbols.emplace(r.name, r);
    } else if (value.size() >= 2 && value[0] == '|' && value[1] >= '0' && value[1] <= '9') {
      // The bar is replaced by a full prefix: "|12" becomes "|GB12". Values of no known form are
      // dropped.
      r.icode = "|GB" + value.substr(1);
      symbols_.globalSymbols.emplace(r.name, r);
    }
  }
}

// Uses the scope index as a command index and copies the range of the procedure around it. A first
// command of 0 marks a slot that no procedure covers, which cannot be mistaken for a real range
// because those start at 2 or later.
void DebugInfoReader::ResolveLocalScopes() {
  for (auto& [key, r] : symbols_.localSymbols) {
    if (r.scopeIndex < 0 || size_t(r.scopeIndex) >= scopes_.size() || scopes_[size_t(r.scopeIndex)].first == 0 ||
        scopes_[size_t(r.scopeIndex)].last == 0)
      Corrupt("missing scope entry for local symbol");
    // FindLocalSymbol compares the command of the selected level with these two ends.
    r.scopeFirst = int32_t(scopes_[size_t(r.scopeIndex)].first);
    r.scopeLast = int32_t(scopes_[size_t(r.scopeIndex)].last);
  }
}
}  // namespace dbg
