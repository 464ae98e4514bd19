// The store's text form (see mbtree.h): writing it, and reading it back
// with every length, depth and number checked.
#include <cstring>
#include <map>
#include <set>

#include "platform/metabase/mbtree.h"

namespace {
// Every line starts with '#', which mbParse skips, so the header is not part of the data and is
// written afresh each time.
const char HEADER[] =
    "# Web-server configuration store: key lines, then the key's values as\n"
    "# ID ATTRIBUTES USERTYPE TYPE DATA (types: 1 DWORD, 2 string, 3 binary,\n"
    "# 4 expandable string, 5 multi-string).\n";

// Appends one code point in the shortest UTF-8 form, the only form LINE_T::utf8 takes back: U+00E9
// becomes C3 A9. Surrogates must be kept out by the caller, as putQuoted does.
void putUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Writes text so that it stays on one line and LINE_T::quoted can read it: what that reader
// refuses as raw bytes is escaped here.
void putQuoted(std::string& out, const std::u16string& text) {
  static const char HEX[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600, written as F0 9F 98 80.
      putUtf8(out, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(c >> shift) & 0xF]);
    } else if (c == u'\\' || c == u'"') {
      out.push_back('\\');
      out.push_back(char(c));
    } else {
      putUtf8(out, c);
    }
  }
  out.push_back('"');
}

std::u16string joinPath(const std::vector<std::u16string>& names) {
  if (names.empty()) return u"/";
  std::u16string p;
  for (const std::u16string& n : names) p += u"/" + n;
  return p;
}

// Writes the key, its values, then its children depth first. Values must directly follow their key
// line, because the reader gives them to the last key named. `path` is shared by the whole
// recursion and is left as it was found.
void formatKey(std::string& out, const MB_KEY_T& key, std::vector<std::u16string>& path) {
  // The root gets a line only when it has values. Other keys get one even when empty, or they
  // would be lost on reading back.
  if (!path.empty() || !key.values.empty()) {
    out += "key ";
    putQuoted(out, joinPath(path));
    out.push_back('\n');
  }
  for (const MB_VALUE_T& v : key.values) {
    out += "  " + std::to_string(v.id) + " " + std::to_string(v.attributes) + " " + std::to_string(v.userType) + " " +
           std::to_string(v.dataType);
    switch (v.dataType) {
      case DWORD_METADATA: {
        DWORD n = 0;
        // Data of any other size is written as 0 rather than read past its end.
        if (v.data.size() == 4) std::memcpy(&n, v.data.data(), 4);
        out += " " + std::to_string(n);
        break;
      }
      case STRING_METADATA:
      case EXPANDSZ_METADATA:
        out.push_back(' ');
        putQuoted(out, mbStringText(v.data));
        break;
      case BINARY_METADATA: {
        static const char HEX[] = "0123456789abcdef";
        // The prefix keeps empty binary data visible, as a lone "x".
        out += " x";
        for (uint8_t b : v.data) {
          out.push_back(HEX[b >> 4]);
          out.push_back(HEX[b & 0xF]);
        }
        break;
      }
      default:
        // No entries leaves nothing after the type, which parseValue reads back as an empty list.
        for (const std::u16string& e : mbMultiEntries(v.data)) {
          out.push_back(' ');
          putQuoted(out, e);
        }
        break;
    }
    out.push_back('\n');
  }
  for (const auto& c : key.children) {
    path.push_back(c->name);
    formatKey(out, *c, path);
    path.pop_back();
  }
}

// A cursor over one line.
struct LINE_T {
  const char* p;
  const char* end;

  void blanks() {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
  }
  bool atEnd() {
    blanks();
    return p == end;
  }
  bool word(const char* w) {
    size_t n = std::strlen(w);
    if (size_t(end - p) < n || std::memcmp(p, w, n) != 0) return false;
    p += n;
    return p == end || *p == ' ' || *p == '\t';
  }
  bool number(DWORD& out) {
    blanks();
    uint64_t n = 0;
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9') {
      n = n * 10 + uint64_t(*p - '0');
      // Tested at each digit, so the 64-bit sum cannot wrap however long the number is: 4294967295
      // passes, 4294967296 is refused.
      if (n > 0xFFFFFFFFu) return false;
      ++p;
    }
    out = DWORD(n);
    return p > start && (p == end || *p == ' ' || *p == '\t');
  }
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // One UTF-8 character; false for a malformed, overlong or surrogate one.
  bool utf8(uint32_t& cp) {
    uint8_t b = uint8_t(*p++);
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (b >= 0xF8 || more < 0) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes.
    cp = b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
      if (p == end || (uint8_t(*p) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (uint8_t(*p++) & 0x3F);
    }
    static const uint32_t MIN[] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length refuses overlong forms: C0 80 decodes to 0, below 0x80.
    return cp >= MIN[more] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  }
  // Reads one quoted string into UTF-16. The closing quote must be followed by a blank or the
  // line's end, so two strings cannot run together.
  bool quoted(std::u16string& out) {
    blanks();
    out.clear();
    if (p == end || *p != '"') return false;
    ++p;
    while (p < end && *p != '"') {
      uint8_t b = uint8_t(*p);
      if (b < 0x20 || b == 0x7F) return false;
      if (b == '\\') {
        if (++p == end) return false;
        if (*p == '\\' || *p == '"') {
          out.push_back(char16_t(*p++));
        } else if (*p == 'u') {
          ++p;
          if (end - p < 4) return false;
          uint32_t c = 0;
          for (int i = 0; i < 4; ++i) {
            int d = hexDigit(*p++);
            if (d < 0) return false;
            c = c * 16 + uint32_t(d);
          }
          // A zero character would end the string early in its zero-terminated stored form.
          if (c == 0) return false;
          out.push_back(char16_t(c));
        } else {
          return false;
        }
      } else if (b < 0x80) {
        out.push_back(char16_t(*p++));
      } else {
        uint32_t cp = 0;
        if (!utf8(cp)) return false;
        // Split back into the pair that putQuoted joined: 0x1F600 gives D83D and DE00.
        if (cp >= 0x10000) {
          out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
          out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
          out.push_back(char16_t(cp));
        }
      }
      // Stops an overlong string while it is being read; parseValue checks the finished data,
      // terminator included.
      if (out.size() * 2 > MB_MAX_VALUE_BYTES) return false;
    }
    if (p == end) return false;
    ++p;
    return p == end || *p == ' ' || *p == '\t';
  }
};

// Reads the fields in the order formatKey writes them. On failure `v` may be partly filled and
// must be dropped.
bool parseValue(LINE_T& line, MB_VALUE_T& v) {
  if (!line.number(v.id) || !line.number(v.attributes) || !line.number(v.userType) || !line.number(v.dataType))
    return false;
  std::u16string text;
  switch (v.dataType) {
    case DWORD_METADATA: {
      DWORD n = 0;
      if (!line.number(n)) return false;
      v.data.resize(4);
      std::memcpy(v.data.data(), &n, 4);
      break;
    }
    case STRING_METADATA:
    case EXPANDSZ_METADATA:
      if (!line.quoted(text)) return false;
      v.data = mbStringData(text);
      break;
    case BINARY_METADATA: {
      line.blanks();
      if (line.p == line.end || *line.p != 'x') return false;
      ++line.p;
      while (line.p < line.end && *line.p != ' ' && *line.p != '\t') {
        // The digits must come in pairs, so an odd number of them is refused.
        if (line.end - line.p < 2) return false;
        int hi = LINE_T::hexDigit(line.p[0]), lo = LINE_T::hexDigit(line.p[1]);
        if (hi < 0 || lo < 0) return false;
        v.data.push_back(uint8_t(hi * 16 + lo));
        line.p += 2;
      }
      break;
    }
    case MULTISZ_METADATA: {
      std::vector<std::u16string> entries;
      // Counts the stored size ahead of building it: 2 bytes for the final terminator, then each
      // entry with its own. "ab" and "c" make 2 + 6 + 4 = 12.
      size_t bytes = 2;
      while (!line.atEnd()) {
        // An empty entry is refused because in a multi-string it would mark the end of the list.
        if (!line.quoted(text) || text.empty()) return false;
        bytes += 2 * (text.size() + 1);
        if (bytes > MB_MAX_VALUE_BYTES) return false;
        entries.push_back(text);
      }
      v.data = mbMultiData(entries);
      break;
    }
    default:
      return false;
  }
  return v.data.size() <= MB_MAX_VALUE_BYTES && line.atEnd();
}
}  // namespace

std::string mbFormat(const MB_KEY_T& root) {
  std::string out = HEADER;
  std::vector<std::u16string> path;
  formatKey(out, root, path);
  return out;
}

// Reads line by line and stops at the first bad one. Success is all or nothing: on failure the
// root is emptied, so a partly read tree is not handed on.
bool mbParse(const std::string& text, MB_KEY_T& root) {
  root = MB_KEY_T();
  if (text.size() > MB_MAX_FILE) return false;
  MB_KEY_T* current = nullptr;
  std::set<const MB_KEY_T*> declared;
  // The keys made so far by parent and folded name: a store of many keys
  // side by side is read in n log n, not n squared.
  std::map<std::pair<const MB_KEY_T*, std::u16string>, MB_KEY_T*> made;
  const char* p = text.data();
  const char* end = p + text.size();
  bool ok = true;
  while (ok && p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* lineEnd = nl ? nl : end;
    if (size_t(lineEnd - p) > MB_MAX_LINE) {
      ok = false;
      break;
    }
    LINE_T line{p, lineEnd};
    // Lines ending in CR LF are taken too.
    if (line.end > line.p && line.end[-1] == '\r') --line.end;
    p = nl ? nl + 1 : end;
    line.blanks();
    if (line.p == line.end || *line.p == '#') continue;
    if (line.word("key")) {
      std::u16string path;
      std::vector<std::u16string> names;
      ok = line.quoted(path) && line.atEnd() && !path.empty() && path[0] == u'/' && mbSplitPath(path.c_str(), names);
      if (!ok) break;
      MB_KEY_T* k = &root;
      for (const std::u16string& n : names) {
        // Keys missing on the way are made here, so a key line may come before its parent's. Names
        // differing only in case fold to the same entry, and the spelling met first is kept.
        auto [at, added] = made.try_emplace({k, mbFoldName(n)}, nullptr);
        if (added) at->second = k->addChild(n);
        k = at->second;
      }
      // A key may have only one line of its own; having been made as another key's parent does not
      // count as one.
      ok = declared.insert(k).second;
      current = k;
      continue;
    }
    MB_VALUE_T v;
    // A value before the first key line is refused, as is a second value with the same id in one
    // key.
    ok = current && parseValue(line, v) && !current->value(v.id);
    if (ok) current->values.push_back(std::move(v));
  }
  if (!ok) root = MB_KEY_T();
  return ok;
}
