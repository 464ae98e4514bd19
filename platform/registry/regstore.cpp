// Reading and writing the registry's text files.
#include "platform/registry/regstore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/registry/registry.h"

namespace {
const char HEX[] = "0123456789abcdef";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Control bytes are written as two hex digits (a tab, 0x09, becomes \x09), so a newline inside a
// text cannot end the line that regParse splits on. Bytes from 0x80 up pass through unchanged; the
// unsigned loop variable keeps them from comparing as negative and being escaped.
void quote(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    } else {
      out.push_back(char(c));
    }
  }
  out.push_back('"');
}

// A quoted text at s[*i]; *i moves past it.
bool unquote(const std::string& s, size_t* i, std::string* out) {
  if (*i >= s.size() || s[*i] != '"') return false;
  out->clear();
  // On failure *i keeps its old position, but *out may already hold part of the text.
  for (size_t k = *i + 1; k < s.size(); k++) {
    char c = s[k];
    if (c == '"') {
      *i = k + 1;
      return true;
    }
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++k >= s.size()) return false;
    if (s[k] == '\\' || s[k] == '"') {
      out->push_back(s[k]);
    } else if (s[k] == 'x' && k + 2 < s.size() && hexDigit(s[k + 1]) >= 0 && hexDigit(s[k + 2]) >= 0) {
      out->push_back(char(hexDigit(s[k + 1]) * 16 + hexDigit(s[k + 2])));
      k += 2;
    } else {
      return false;
    }
  }
  return false;
}

// Reads from s[i] to the end of the line. Nothing left gives an empty vector and true, which is
// how a value without data reads back.
bool hexBytes(const std::string& s, size_t i, std::vector<uint8_t>* out) {
  out->clear();
  while (i < s.size()) {
    if (i + 2 > s.size() || hexDigit(s[i]) < 0 || hexDigit(s[i + 1]) < 0) return false;
    out->push_back(uint8_t(hexDigit(s[i]) * 16 + hexDigit(s[i + 1])));
    i += 2;
    if (i < s.size() && s[i++] != ',') return false;
    // A comma must be followed by another byte: "00," ends the loop condition with i at the end,
    // so without this check it would pass as "00".
    if (i == s.size() && s.back() == ',') return false;
  }
  return true;
}

void appendHex(std::string& out, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); i++) {
    if (i) out.push_back(',');
    out.push_back(HEX[data[i] >> 4]);
    out.push_back(HEX[data[i] & 15]);
  }
}

// One text with its terminator and no other NUL.
bool isCleanText(const std::vector<uint8_t>& d) {
  return !d.empty() && d.back() == 0 && std::memchr(d.data(), 0, d.size() - 1) == nullptr;
}

// Texts each ended by a NUL, then one more NUL, none of them empty (or just
// the final NUL: the empty list).
bool isCleanList(const std::vector<uint8_t>& d, std::vector<std::string>* items) {
  items->clear();
  if (d.size() == 1 && d[0] == 0) return true;
  if (d.size() < 3 || d[d.size() - 1] != 0 || d[d.size() - 2] != 0) return false;
  std::string cur;
  // The loop stops before the last byte, the NUL that closes the list. For "one\0two\0\0" (9
  // bytes) it covers indexes 0 to 7 and yields "one" and "two"; a NUL met with nothing collected
  // means an empty text, which multi_sz: cannot express.
  for (size_t i = 0; i + 1 < d.size(); i++) {
    if (d[i]) {
      cur.push_back(char(d[i]));
    } else {
      if (cur.empty()) return false;
      items->push_back(cur);
      cur.clear();
    }
  }
  return true;
}

std::vector<uint8_t> bytesOf(const std::string& s, bool terminator) {
  std::vector<uint8_t> d(s.begin(), s.end());
  if (terminator) d.push_back(0);
  return d;
}

// Reads one value line, which must not be empty because line[0] is read at once; regParse skips
// empty lines beforehand. On false, *v may be partly filled.
bool parseValue(const std::string& line, REG_VALUE_T* v) {
  size_t i = 0;
  if (line[0] == '@') {
    v->name.clear();
    i = 1;
  } else if (!unquote(line, &i, &v->name)) {
    return false;
  }
  if (i >= line.size() || line[i] != '=') return false;
  std::string rest = line.substr(i + 1);
  auto starts = [&rest](const char* p) { return rest.compare(0, std::strlen(p), p) == 0; };
  std::string text;
  size_t k;
  if (starts("sz:") || starts("expand_sz:")) {
    v->type = starts("sz:") ? REG_SZ : REG_EXPAND_SZ;
    k = rest.find(':') + 1;
    // The closing quote must be the last character of the line; trailing characters make the line
    // invalid.
    if (!unquote(rest, &k, &text) || k != rest.size()) return false;
    v->data = bytesOf(text, true);
  } else if (starts("multi_sz:")) {
    v->type = REG_MULTI_SZ;
    v->data.clear();
    k = std::strlen("multi_sz:");
    // With nothing after the colon the loop does not run and the single NUL pushed below it forms
    // the empty list, the same bytes that isCleanList accepts.
    while (k < rest.size()) {
      if (!unquote(rest, &k, &text) || text.empty()) return false;
      v->data.insert(v->data.end(), text.begin(), text.end());
      v->data.push_back(0);
      if (k < rest.size() && rest[k++] != ',') return false;
      if (k == rest.size() && rest.back() == ',') return false;
    }
    v->data.push_back(0);
  } else if (starts("dword:")) {
    v->type = REG_DWORD;
    std::string digits = rest.substr(6);
    // Exactly eight digits are required, so n cannot overflow its 32 bits.
    if (digits.size() != 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      if (hexDigit(c) < 0) return false;
      n = n * 16 + uint32_t(hexDigit(c));
    }
    // Stored low byte first whatever the host's byte order: 000000fa becomes fa 00 00 00.
    v->data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  } else if (starts("binary:")) {
    v->type = REG_BINARY;
    if (!hexBytes(rest, 7, &v->data)) return false;
  } else if (starts("hex(")) {
    size_t close = rest.find("):");
    // A close at index 4 means no digits between the brackets, as "hex(" is four characters long.
    if (close == std::string::npos || close == 4) return false;
    char* end = nullptr;
    unsigned long t = std::strtoul(rest.c_str() + 4, &end, 10);
    if (end != rest.c_str() + close || t > 0xFFFFFFFFul) return false;
    v->type = DWORD(t);
    if (!hexBytes(rest, close + 2, &v->data)) return false;
  } else {
    return false;
  }
  return true;
}

// Writes a key's block before those of its subkeys. A key without values still gets its "[path]"
// line, otherwise it would vanish on the next read. Each value takes the readable form only if
// parseValue would rebuild the same bytes from it.
void formatNode(const REG_NODE_T& node, const std::string& path, std::string& out) {
  if (!path.empty() || !node.values.empty()) {   // "[]": values of the root itself
    out += "\n[" + path + "]\n";
    for (const REG_VALUE_T& v : node.values) {
      if (v.name.empty()) out.push_back('@');
      else quote(out, v.name);
      out.push_back('=');
      std::vector<std::string> items;
      if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && isCleanText(v.data)) {
        out += v.type == REG_SZ ? "sz:" : "expand_sz:";
        quote(out, std::string(v.data.begin(), v.data.end() - 1));
      } else if (v.type == REG_MULTI_SZ && isCleanList(v.data, &items)) {
        out += "multi_sz:";
        for (size_t i = 0; i < items.size(); i++) {
          if (i) out.push_back(',');
          quote(out, items[i]);
        }
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x",
                      unsigned(v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (uint32_t(v.data[3]) << 24)));
        out += digits;
      } else if (v.type == REG_BINARY) {
        out += "binary:";
        appendHex(out, v.data);
      } else {
        // Catches odd types and also known types whose data does not fit their form, such as a
        // REG_SZ with an inner NUL or a REG_DWORD that is not 4 bytes long. Type and bytes both
        // survive.
        out += "hex(" + std::to_string(v.type) + "):";
        appendHex(out, v.data);
      }
      out.push_back('\n');
    }
  }
  // The map is sorted by upper-case name, so the order of blocks does not depend on the order of
  // creation; the paths use the names as created.
  for (const auto& [upper, child] : node.subkeys)
    formatNode(*child, path.empty() ? child->name : path + "\\" + child->name, out);
}
}  // namespace

// Works on single bytes: 0xE9 becomes 0xC9 and 0x9A becomes 0x8A. 0xF7 is left out of the range
// because it is the division sign, not a letter. The result serves as map key and for comparison,
// while the stored name keeps its own spelling.
std::string regUpper(const std::string& s) {
  std::string u = s;
  for (char& ch : u) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = uint8_t(c - 0x20);
    else if (c == 0x9A || c == 0x9C || c == 0x9E) c = uint8_t(c - 0x10);
    else if (c == 0xFF) c = 0x9F;
    ch = char(c);
  }
  return u;
}

void regTerminate(DWORD type, std::vector<uint8_t>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    if (data.empty() || data.back() != 0) data.push_back(0);
  } else if (type == REG_MULTI_SZ) {
    if (data.empty() || data.back() != 0) data.push_back(0);
    // A list needs two NULs at its end: "one\0two" (7 bytes) gets both and grows to 9. A lone NUL,
    // the empty list, is left as it is.
    if (data.size() > 1 && data[data.size() - 2] != 0) data.push_back(0);
  }
}

// Adds to *root as it reads, so a false result can leave a partly filled tree behind. Empty text
// is valid and adds nothing. Comment lines are dropped here and do not come back through
// regFormat.
bool regParse(const std::string& text, REG_NODE_T* root) {
  REG_NODE_T* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.size() < 2 || line.back() != ']') return false;
      std::string path = line.substr(1, line.size() - 2);
      // Deeper than a root may hold: the file is damaged (and the tree is never built that deep,
      // so freeing and writing it stay within the limit).
      if (!path.empty() && size_t(std::count(path.begin(), path.end(), '\\')) >= REG_KEY_DEPTH_MAX) return false;
      current = root;
      size_t p = 0;
      // The bound includes path.size() so that a trailing "\" leads to one more round with an
      // empty name, which is refused. For "A" p becomes 2, past the size of 1, and the loop ends;
      // "[]" skips the loop and stays at the root.
      while (!path.empty() && p <= path.size()) {
        size_t q = path.find('\\', p);
        if (q == std::string::npos) q = path.size();
        std::string name = path.substr(p, q - p);
        if (name.empty() || name.size() > REG_KEY_NAME_MAX) return false;
        // Missing parents are created on the way, and a path seen before, in whatever letter case,
        // leads back to the same node with its first spelling.
        auto& slot = current->subkeys[regUpper(name)];
        if (!slot) {
          slot = std::make_unique<REG_NODE_T>();
          slot->name = name;
        }
        current = slot.get();
        p = q + 1;
      }
      continue;
    }
    REG_VALUE_T v;
    // A value line ahead of the first "[...]" line has no key to belong to and fails the whole
    // file.
    if (!current || !parseValue(line, &v)) return false;
    std::string key = regUpper(v.name);
    for (const REG_VALUE_T& old : current->values)
      if (regUpper(old.name) == key) return false;   // a name twice in one key
    current->values.push_back(v);
  }
  return true;
}

// The header starts with ";" so that regParse skips it. A title must not contain a newline, since
// the text after it would be read as a line of its own.
std::string regFormat(const REG_NODE_T& root, const char* title) {
  std::string out = "; Registry ";
  out += title;
  out += ": one [key] block per key, its values below it.\n";
  formatNode(root, "", out);
  return out;
}
