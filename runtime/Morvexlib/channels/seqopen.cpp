// Opening a channel: the device and the argument from the channel name, the
// block's defaults and the options of the name.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio.h"
#include "mxerror.h"
#include "mxini.h"
#include "seqdev.h"

namespace {
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The result is the word's place in SEQ_OPTION_KEYWORDS, whose end is a null entry. applyOptions
// switches on that number, so the order of the table and the case labels must change together.
int keywordIndex(const std::string& word) {
  std::string u = upper(word);
  for (int k = 0; SEQ_OPTION_KEYWORDS[k]; ++k)
    if (u == SEQ_OPTION_KEYWORDS[k]) return k;
  return -1;
}

// Skips ahead to the first digit or minus sign, so "= 80" gives 80; a value without either gives
// 0.
int32_t numberOf(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i])) && s[i] != '-') ++i;
  return i < s.size() ? static_cast<int32_t>(std::strtol(s.c_str() + i, nullptr, 10)) : 0;
}

void skipBlanks(const std::string& s, size_t* i) {
  while (*i < s.size() && s[*i] == ' ') ++*i;
}

// The next word from `i`: it ends at a ":" after at least `least` characters
// (two, so that a drive "C:" stays inside a file name; none for an option's
// value), or at the end; control characters are dropped. `i` moves past the ":".
std::string nextWord(const std::string& s, size_t* i, size_t least = 2) {
  std::string w;
  size_t j = *i;
  for (; j < s.size(); ++j) {
    // The distance counts from the start of the word, so in "C:/a:40" the ":" at 1 is kept, the
    // one at 4 ends the word "C:/a", and `i` is left on the "4".
    if (s[j] == ':' && j - *i >= least) break;
    if (static_cast<unsigned char>(s[j]) >= 32) w += s[j];
  }
  *i = j < s.size() ? j + 1 : j;
  return w;
}

std::string trim(const std::string& s) {
  size_t a = 0, e = s.size();
  while (a < e && static_cast<unsigned char>(s[a]) <= 32) ++a;
  while (e > a && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(a, e - a);
}

// Splits the whole name at every ":", device and argument included, so options count wherever they
// stand. They apply from left to right, and a later one overrides an earlier one.
void applyOptions(sfcbtype* b, const std::string& name) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i)
    if (i == name.size() || name[i] == ':') {
      std::string w = name.substr(start, i - start);
      size_t k = 0;
      skipBlanks(w, &k);
      words.push_back(w.substr(k));
      start = i + 1;
    }
  for (size_t i = 0; i < words.size(); ++i) {
    int k = keywordIndex(trim(words[i]));
    // The device word, the argument and other words that are no option end here.
    if (k < 0) continue;
    std::string value = i + 1 < words.size() ? words[i + 1] : "";
    switch (k) {
      case 0: b->lineEnd = numberOf(value); break;
      case 1: b->carriageReturn = numberOf(value); break;
      case 2: b->timeout = static_cast<uint8_t>(numberOf(value)); break;
      case 3: {
        // Line buffers hold the runtime's longest string: a wider line
        // could not be returned whole.
        int32_t w = numberOf(value);
        b->width = w < 1 ? 1 : w > SEQ_LINE_MAX ? SEQ_LINE_MAX : w;
        break;
      }
      case 4: b->seqbufsize = numberOf(value); break;
      case 5: b->endOfFile = numberOf(value); break;
      case 6: seqState.pointSize = numberOf(value); break;
      case 7: b->flags |= SEQ_F_NO_OEMTRANSLATE; break;
      case 8:
        b->textMode = SEQ_TEXT_PC;
        b->endOfFile = 26;
        b->lineEnd = 10;
        b->carriageReturn = 13;
        b->crlf = 1;
        break;
      case 9:
        b->textMode = SEQ_TEXT_BINARY;
        b->endOfFile = SEQ_CHAR_BINARY;
        b->carriageReturn = SEQ_CHAR_BINARY;
        b->crlf = 0;
        break;
      case 10: {
        std::string face = value;
        while (!face.empty() && face.back() == ' ') face.pop_back();
        std::strncpy(seqState.typeFace, face.c_str(), SEQ_TYPEFACE_MAX - 1);
        // strncpy writes no terminator when the name fills the room.
        seqState.typeFace[SEQ_TYPEFACE_MAX - 1] = 0;
        break;
      }
      case 11: b->flags |= SEQ_F_RESIDENT; break;
      case 12: b->flags |= SEQ_F_NO_FF; break;
      // Portrait and landscape exclude each other: the one named last clears the other.
      case 13: b->flags = static_cast<uint16_t>((b->flags | SEQ_F_PORTRAIT) & ~SEQ_F_LANDSCAPE); break;
      case 14: b->flags = static_cast<uint16_t>((b->flags | SEQ_F_LANDSCAPE) & ~SEQ_F_PORTRAIT); break;
    }
    // Steps over the value, so that a value spelled like a keyword is not taken as an option
    // itself.
    if (k < SEQ_OPTION_WITH_VALUE || k == 10) ++i;
  }
}

// The reset only swaps the device, so the error byte is set here for seqOpen to pass on.
void failOpen(sfcbtype* b, int mode) {
  seqResetToDefault(b);
  b->error = 1;
  error(mode == SEQ_INPUT ? ERR_SEQ_INPUT : ERR_SEQ_OUTPUT);
}
}  // namespace

// Works in a fixed order: release what the block held, clear it, find device and argument, set the
// defaults, let the device adjust them, apply the name's options, then open. Each later step may
// override the earlier ones.
void seqOpen(sfcbtype* b, const char* name, int mode) {
  seqRegisterBuiltins();
  seqState.eof = 0;
  // Both releases must come before the memset, which wipes the file record they work on.
  seqFileRelease(b);
  if (b->device && b->file.stamp != 0) fioCloseHandle(&b->file);  // never leave a listed record behind
  std::memset(b, 0, sizeof *b);
  // The printer font is the one this name gives, or the device's default.
  seqState.typeFace[0] = 0;
  seqState.pointSize = 0;
  std::string n(name ? name : "");
  while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back()))) n.pop_back();
  if (n == "RDR:" || n == "PUN:" || n == "rdr:" || n == "pun:") {
    const char* aux = iniGetSetting("MXAUX");
    // The leading "%" makes the scan below choose the DIRECT device.
    n = aux ? aux : "%/dev/tty";
  }
  std::string printer;
  // Upper-casing keeps the length, so the position found also fits `n`; 7 is the length of
  // "WINLST:".
  size_t w = upper(n).find("WINLST:");
  if (w != std::string::npos) {
    std::string rest = n.substr(w + 7);
    printer = upper(trim(rest.substr(0, rest.find(':'))));
    // An option directly behind the device word is not a printer name.
    if (keywordIndex(printer) >= 0) printer.clear();
  }

  SEQ_DEVICE_T* device = seqState.fileDevice;
  std::string arg;
  bool haveArg = false;
  size_t i = 0;
  skipBlanks(n, &i);
  // Everything behind the sign is the argument, ":" included; applyOptions still looks through it
  // for options.
  if (i < n.size() && (n[i] == '=' || n[i] == '%')) {
    device = seqFindDevice(n[i] == '=' ? "SPOOL" : "DIRECT");
    arg = n.substr(i + 1);
    haveArg = true;
  } else {
    while (i < n.size()) {
      std::string word = nextWord(n, &i);
      int k = keywordIndex(word);
      if (k >= 0) {
        // With a least length of 0 a one-character value ends at its own ":"; with two, "5:abc"
        // would be read as a single word.
        if (k < SEQ_OPTION_WITH_VALUE || k == 10) nextWord(n, &i, 0);
        skipBlanks(n, &i);
        continue;
      }
      SEQ_DEVICE_T* d = seqFindDevice(word.c_str());
      if (d && !word.empty()) {
        device = d;
        skipBlanks(n, &i);
        if (i < n.size() && (n[i] == '%' || n[i] == '=')) {
          // A sign behind a device word replaces that device, and the next word read is normally
          // the argument.
          device = seqFindDevice("SPOOLDIRECT");
          ++i;
        }
        continue;
      }
      // The first word that is neither option nor device ends the scan; options behind it are
      // found by applyOptions.
      arg = word;
      haveArg = true;
      break;
    }
  }

  b->device = device;
  b->mode = static_cast<uint8_t>(mode);
  // These defaults must stand before the device's option call: RESOURCE, for one, replaces some of
  // them with its header's settings.
  b->timeout = 10;
  b->lineEnd = 10;
  b->carriageReturn = 13;
  b->crlf = 1;
  b->endOfFile = 26;
  b->textMode = SEQ_TEXT;
  b->width = SEQ_LINE_MAX;
  b->seqbufsize = SEQ_DEFAULT_BUFFER;

  if (device->option(b, arg.c_str()) != 0) {
    b->error = 1;
    seqState.eof = 1;
    return;
  }
  applyOptions(b, n);
  bool winlst = std::strcmp(device->name, "WINLST") == 0;
  if (!winlst && !fioValidName(arg.c_str())) {
    failOpen(b, mode);
    seqState.eof = 1;
    return;
  }
  // The printer device takes the printer name alone: none is the default printer.
  std::string openArg = winlst    ? printer
                        : haveArg ? arg
                        : std::strcmp(device->name, "DIR") == 0 ? std::string()
                                                                : std::string(device->name);
  std::strncpy(b->file.name, openArg.c_str(), FIO_NAME_SIZE - 1);
  // A device may report failure by its return value alone; an error code it has set itself is
  // kept.
  if (device->open(b, openArg.c_str()) != 0 && !b->error) b->error = 1;
  seqState.eof = b->error;
  if (!b->error && mode == SEQ_APPEND) {
    // Appending starts at the end of the data, and the seek can fail too, so the flag is copied
    // again.
    b->device->seek(b, SEQ_SEEK_END);
    seqState.eof = b->error;
  }
}
