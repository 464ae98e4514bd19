// Reading a definition report into a structure: the report's header (names
// and settings), its field lines and its index lines, in the current layout
// (":" after each label) or the older one ("=").
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbapi.h"
#include "dbops.h"
#include "dbstruct.h"
#include "deffile.h"
#include "mxerror.h"
#include "seqdev.h"

namespace {
using Words = std::vector<std::string>;

enum : int32_t {
  TYPE_ASCII = 0, TYPE_NUMERIC = 1, TYPE_DATE = 2, TYPE_OVERLAP = 3, TYPE_TEXT = 5, TYPE_BINARY = 6,
  LOCK_NONE = 0, LOCK_FILE = 1, LOCK_RECORD = 2, MAX_INDEXES = 16,
};

// Settings of the report with the reader's defaults.
struct DEF_SETTINGS_T {
  // These stay in force when the report has no line for them; the older layout, for one, has no
  // lock type.
  int32_t reuse = 1, multiUser = 1, lockType = LOCK_FILE;
  int32_t recordLength = 0, maxRecords = 0, compression = 0, integrity = 0, transaction = 0, systemFile = 0;
  int32_t identity = 0, identityFile = 0, identityField = 0;
  std::string login;
};

// Reading state passed through the steps. nextLine replaces line, so whatever a step needs from it
// must be taken before the next call; current and separator are settled by readHeader from the
// first line and steer the rest.
struct DEF_READER_T {
  sfcbtype* channel;
  std::vector<char> buffer = std::vector<char>(SEQ_LINE_MAX + 1);
  std::string line;
  bool ended = false;
  bool current = true;  // the current layout
  char separator = ':';
};

// The next non-empty line, trailing blanks cut; false at the end of the input.
bool nextLine(DEF_READER_T* r) {
  while (!r->ended) {
    int32_t n = seqReadLine(r->channel, r->buffer.data());
    // Text that came with a failed read is dropped, and ended keeps later calls from reading
    // again.
    if (seqGetError(r->channel)) {
      r->ended = true;
      break;
    }
    if (n < 0) n = 0;
    std::string s(r->buffer.data(), static_cast<size_t>(n));
    s = s.c_str();
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    if (s.empty()) continue;
    r->line = s;
    return true;
  }
  r->line.clear();
  return false;
}

Words words(const std::string& s) {
  Words w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) w.push_back(s.substr(start, i - start));
  }
  return w;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The prefix must be in capitals, since just the text is converted.
bool startsWithNoCase(const std::string& s, const char* prefix) {
  return upper(s.substr(0, std::strlen(prefix))) == prefix;
}

// The value after the first separator, its leading blanks skipped; empty
// when the line has no separator.
std::string valueAfter(const std::string& s, char separator) {
  size_t at = s.find(separator);
  if (at == std::string::npos) return "";
  size_t i = at + 1;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// Reads leading digits and ignores the rest: "12.5" gives 12, and text without a number gives 0.
int32_t numberIn(const std::string& s) { return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10)); }

// The number after the first `mark` in the text (0 when there is none).
int32_t numberAfter(const std::string& s, char mark) {
  size_t at = s.find(mark);
  if (at == std::string::npos) return 0;
  size_t i = at + 1;
  while (i < s.size() && s[i] == ' ') ++i;
  return numberIn(s.substr(i));
}

const std::string& lastWord(const Words& w) {
  // Static, so that the returned reference stays valid for an empty list; otherwise it points into
  // w, which must outlive it.
  static const std::string none;
  return w.empty() ? none : w.back();
}

bool badLine(const std::string& line) {
  apiPostError(DEF_ERR_BAD_LINE, line.c_str());
  return false;
}

// Runs a setting call and drops a value the driver refuses (4097).
template <class F>
void setDroppingBadValue(F call) {
  // An earlier error must stay pending, so the call is not made and nothing is cleared.
  if (errState.pending) return;
  call();
  if (errState.pending && errState.number == DBERR_BAD_VALUE) apiClearErrors();
}

// Runs a call whose errors are dropped.
template <class F>
void setDroppingErrors(F call) {
  if (errState.pending) return;
  call();
  if (errState.pending) apiClearErrors();
}

int32_t transactionOf(const Words& w) {
  const std::string& last = upper(lastWord(w));
  // A line ending in "Server Logged" has the last word LOGGED, which alone matches nothing, so the
  // pair gives 3.
  std::string lastTwo = w.size() >= 2 ? upper(w[w.size() - 2] + " " + last) : "";
  // A bare colon as last word means that the label has no value.
  if (last == "NONE" || last == ":") return 0;
  if (lastTwo == "CLIENT ATOMIC") return 1;
  if (last == "PREIMAGE") return 2;
  if (last == "FULL") return 3;
  if (lastTwo == "SERVER ATOMIC") return 2;
  if (lastTwo == "SERVER LOGGED") return 3;
  return 1;
}

// The settings chain of the current layout: it stops at the first line of
// fewer than two words; two lines are skipped after it.
void readSettingsChain(DEF_READER_T* r, DEF_SETTINGS_T* s) {
  // The lines have a fixed order: integrity, transaction, identity, login, system file. They are
  // told apart by position, not by label.
  for (int32_t step = 0; step < 5; ++step) {
    if (!nextLine(r)) return;
    Words w = words(r->line);
    if (w.size() < 2) break;
    std::string last = upper(lastWord(w));
    if (step == 0) {
      s->integrity = last == "YES";
    } else if (step == 1) {
      s->transaction = transactionOf(w);
    } else if (step == 2) {
      size_t n = w.size();
      // Up to 6 words hold just the identity field's number, at the end. A longer line also names
      // the counter's file and field and is read from its end: of 10 words, the fifth, seventh and
      // ninth are taken.
      if (n <= 6) {
        s->identity = numberIn(w.back());
        s->identityFile = s->identityField = 0;
      } else {
        s->identity = numberIn(w[n - 6]);
        s->identityFile = numberIn(w[n - 4]);
        s->identityField = numberIn(w[n - 2]);
      }
    } else if (step == 3) {
      // Taken from the raw line, because splitting into words would lose repeated spaces inside
      // the login text.
      size_t at = r->line.find(':');
      if (at == std::string::npos) break;
      std::string login = r->line.substr(at + 1);
      size_t a = login.find_first_not_of(' ');
      s->login = a == std::string::npos ? "" : login.substr(a);
    } else {
      s->systemFile = lastWord(w) == "YES";
      // A chain cut short has used up the line that ended it; a full one reads that line here, so
      // both go on to the two skips from the same place.
      nextLine(r);
    }
  }
  nextLine(r);
  nextLine(r);
}

int32_t compressionOf(const std::string& word) {
  std::string u = upper(word);
  if (u == "STANDARD") return 2;
  if (u == "FAST") return 1;
  if (u == "CUSTOM") return 3;
  return 0;
}

// A bare colon, a label without value, means no locking, while an unknown word falls back to file
// locking.
int32_t lockTypeOf(const std::string& word) {
  std::string u = upper(word);
  if (u == "NONE" || u == ":") return LOCK_NONE;
  if (u == "FILE") return LOCK_FILE;
  if (u == "RECORD") return LOCK_RECORD;
  return LOCK_FILE;
}

// Steps through the header: names into `h`, settings into `s`. False when
// the input ended or a line was wrong.
bool readHeader(DEF_READER_T* r, DEF_HEADER_T* h, DEF_SETTINGS_T* s) {
  if (!nextLine(r)) return false;
  // A dashed rule on the first line marks the current layout; the older one has the file number
  // there, and the current one on its third line.
  r->current = r->line.find("----------") != std::string::npos;
  r->separator = r->current ? ':' : '=';
  if (!r->current) h->file = numberAfter(r->line, '#');
  if (!nextLine(r)) return false;
  if (r->current) {
    if (!nextLine(r)) return false;
    h->file = numberAfter(r->line, '#');
    if (!nextLine(r)) return false;
  }
  if (!nextLine(r)) return false;
  if (r->current) {
    std::string trimmed = r->line.substr(r->line.find_first_not_of(' '));
    if (startsWithNoCase(trimmed, "DRIVER NAME")) {
      std::string driver = valueAfter(r->line, ':');
      if (!driver.empty()) std::snprintf(h->driver, sizeof h->driver, "%s", driver.c_str());
      if (!nextLine(r)) return false;
    }
  }
  char* names[] = {h->root, h->display, h->logical};
  for (int32_t i = 0; i < 3; ++i) {
    // The root name's line is already read: the test for a driver line had to look at it.
    if (i > 0 && !nextLine(r)) return false;
    std::snprintf(names[i], sizeof h->root, "%s", valueAfter(r->line, r->separator).c_str());
  }
  if (!nextLine(r)) return false;  // the rule

  if (!nextLine(r)) return false;
  s->recordLength = numberIn(valueAfter(r->line, r->separator));
  if (!nextLine(r)) return false;
  s->maxRecords = numberIn(valueAfter(r->line, r->separator));
  // A limit of one record implies a system file, though the chain in the current layout may still
  // change it.
  if (s->maxRecords == 1) s->systemFile = 1;
  if (!nextLine(r)) return false;
  // What the third and fourth lines mean depends on the layout: reuse and multi-user in the older,
  // compression and reuse in the current.
  std::string third = lastWord(words(r->line));
  if (!nextLine(r)) return false;
  std::string fourth = lastWord(words(r->line));
  if (!r->current) {
    s->reuse = upper(third) == "RE-USED";
    s->multiUser = upper(fourth) == "ACTIVE";
    for (int32_t i = 0; i < 4; ++i) nextLine(r);
    return !r->ended;
  }
  s->compression = compressionOf(third);
  s->reuse = upper(fourth) == "YES";
  if (!nextLine(r)) return false;
  Words w = words(r->line);
  if (w.size() < 2) return badLine(r->line);
  std::string first = upper(w[0]);
  if (first == "LOCKING") s->lockType = lockTypeOf(lastWord(w));
  else if (first == "MULTI-USER") s->multiUser = upper(lastWord(w)) == "YES";
  readSettingsChain(r, s);
  return !r->ended;
}

// Indexes go before the fields their segments use, and both loops count down so that a removal
// leaves the numbers still to come in range.
void deleteDefinition(int32_t handle) {
  int32_t last = Get_Attribute(handle, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
  for (int32_t x = last; x >= 1 && !errState.pending; --x)
    if (Get_Attribute(handle, x, 0, MX_INDEX_NUMBER_SEGMENTS) > 0) Delete_Index(handle, x);
  int32_t fields = Get_Attribute(handle, 0, 0, MX_FILE_NUMBER_FIELDS);
  for (int32_t f = fields; f >= 1 && !errState.pending; --f) Delete_Field(handle, f);
}

void storeSettings(int32_t h, const DEF_SETTINGS_T& s) {
  const struct { int32_t id, value; } settings[] = {
      {MX_FILE_RECORD_LENGTH, s.recordLength}, {MX_FILE_MAX_RECORDS, s.maxRecords},
      {MX_FILE_REUSE_DELETED, s.reuse},         {MX_FILE_MULTIUSER, s.multiUser},
      {MX_FILE_COMPRESSION, s.compression},     {MX_FILE_INTEGRITY_CHECK, s.integrity},
      {MX_FILE_TRANSACTION, s.transaction},     {MX_FILE_LOCK_TYPE, s.lockType},
      {MX_FILE_IS_SYSTEM_FILE, s.systemFile},
  };
  // Stored one at a time, so a value the driver refuses costs that setting and not the rest.
  for (const auto& e : settings) setDroppingBadValue([&] { Set_Attribute(h, 0, 0, e.id, e.value); });
  setDroppingBadValue([&] { Set_Attribute_String(h, 0, 0, MX_FILE_LOGIN, s.login.c_str()); });
}

int32_t typeOf(const std::string& word) {
  switch (std::tolower(static_cast<unsigned char>(word.empty() ? 0 : word[0]))) {
    case 'a': return TYPE_ASCII;
    case 'n': return TYPE_NUMERIC;
    case 'd': return TYPE_DATE;
    case 'o': return TYPE_OVERLAP;
    case 't': return TYPE_TEXT;
    case 'b': return TYPE_BINARY;
    default: return -1;
  }
}

struct FIELD_LINE_T {
  int32_t number = 0, type = 0, length = 0, precision = 0, offset = 0, mainIndex = 0;
  int32_t relatedFile = 0, relatedField = 0;
  // Tells a line without relation from one that gives 0 for it, as createField writes the relation
  // just in the second case.
  bool related = false;
  std::string name;
};

bool parseField(const DEF_READER_T* r, FIELD_LINE_T* f) {
  Words w = words(r->line);
  size_t n = w.size();
  std::string typeWord, size;
  if (r->current) {
    // Five words are fixed; a main index adds one and a relation two, so 6 has the index, 7 the
    // relation and 8 both.
    if (n < 5 || n > 8) return badLine(r->line);
    f->number = numberIn(w[0]);
    f->name = w[1];
    typeWord = w[2];
    size = w[3];
    f->offset = numberIn(w[4]);
    if (n == 6 || n == 8) f->mainIndex = numberIn(w[5]);
    if (n >= 7) {
      f->related = true;
      // A last word ending in "(12,3)" gives file 12 and field 3.
      f->relatedFile = numberAfter(w[n - 1], '(');
      f->relatedField = numberAfter(w[n - 1], ',');
    }
  } else {
    if (n < 8 || n > 9) return badLine(r->line);
    f->number = numberIn(w[0]);
    size = w[2];
    typeWord = w[3];
    size_t i = 4;
    // The ninth word is a precision in the middle, which is why the positions after it are counted
    // with i.
    if (n == 9) f->precision = numberIn(w[i++]);
    f->mainIndex = numberIn(w[i++]);
    f->related = true;
    f->relatedFile = numberIn(w[i++]);
    f->relatedField = numberIn(w[i++]);
    f->name = w[i];
  }
  f->type = typeOf(typeWord);
  if (f->type < 0) return badLine(r->line);  // no type of that letter
  if (r->current) {
    f->length = numberIn(size);
    size_t dot = size.find('.');
    // The size shows digits before and after the point, while the length is their sum: "6.2" gives
    // precision 2 and length 8.
    if (f->type == TYPE_NUMERIC && dot != std::string::npos) {
      f->precision = numberIn(size.substr(dot + 1));
      f->length += f->precision;
    }
  } else {
    // The older layout gives numeric sizes in bytes of two digits, so 4 becomes 8.
    f->length = f->type == TYPE_NUMERIC ? 2 * numberIn(size) : numberIn(size);
  }
  return true;
}

void createField(int32_t h, const FIELD_LINE_T& f, bool existing) {
  int32_t n = Create_Field(h, 0);
  if (errState.pending) return;
  Set_Attribute(h, n, 0, MX_FIELD_TYPE, f.type);
  if (f.type != TYPE_DATE) Set_Attribute(h, n, 0, MX_FIELD_LENGTH, f.length);
  if (f.type == TYPE_NUMERIC) Set_Attribute(h, n, 0, MX_FIELD_PRECISION, f.precision);
  if (f.type == TYPE_OVERLAP) Set_Attribute(h, n, 0, MX_FIELD_OFFSET, f.offset);
  if (f.related) {
    Set_Attribute(h, n, 0, MX_FIELD_RELATED_FILE, f.relatedFile);
    Set_Attribute(h, n, 0, MX_FIELD_RELATED_FIELD, f.relatedField);
  }
  // Links the new field to the one it had in the existing file; a new file has no such numbers.
  if (existing) Set_Attribute(h, n, 0, MX_FIELD_OLD_NUMBER, f.number);
  Set_Attribute_String(h, n, 0, MX_FIELD_NAME, f.name.c_str());
}

bool isYes(const std::string& word) { return upper(word) == "YES"; }

void setSegment(int32_t h, int32_t index, int32_t segment, const std::string& field, const std::string& descending,
                const std::string& ignoreCase) {
  // Looks the field up by name, so fields must be created before indexes; an unknown name leaves
  // the error pending and the segment unset.
  int32_t number = Field_Map(h, field.c_str());
  if (errState.pending) return;
  Set_Attribute(h, index, segment, MX_INDEX_SEGMENT_FIELD, number);
  Set_Attribute(h, index, segment, MX_INDEX_SEGMENT_DIRECTION, isYes(descending));
  Set_Attribute(h, index, segment, MX_INDEX_SEGMENT_CASE, isYes(ignoreCase));
}

// A new index of the wanted number; the lower numbers it has to pass are
// created as fillers. 0 when the number cannot be had.
int32_t createIndex(int32_t h, int32_t wanted, std::vector<int32_t>* fillers, const std::string& line) {
  if (wanted < 1 || wanted > MAX_INDEXES) return badLine(line), 0;
  int32_t x = Create_Index(h);
  // If 3 is wanted and Create_Index gives 1, then 1 and 2 become fillers. Numbers go up, so the
  // report must list its indexes in ascending order.
  while (!errState.pending && x >= 1 && x < wanted) {
    fillers->push_back(x);
    x = Create_Index(h);
  }
  if (errState.pending) return 0;
  if (x != wanted) return badLine(line), 0;  // the number is taken already
  return x;
}

void readIndexes(DEF_READER_T* r, int32_t h, std::vector<int32_t>* fillers) {
  bool first = true;
  while (!errState.pending) {
    if (!(first && !r->current) && !nextLine(r)) return;  // the older layout starts on the "INDEX" line
    first = false;
    Words w = words(r->line);
    // A line of fewer than three words ends the list without an error.
    if (w.size() < 3) return;
    if (r->current) {
      if (w.size() != 8) return void(badLine(r->line));
      int32_t x = createIndex(h, numberIn(w[0]), fillers, r->line);
      if (!x) return;
      int32_t segments = numberIn(w[6]);
      Set_Attribute(h, x, 0, MX_INDEX_NUMBER_SEGMENTS, segments);
      setSegment(h, x, 1, w[1], w[2], w[3]);
      for (int32_t s = 2; s <= segments && !errState.pending; ++s) {
        if (!nextLine(r)) return;
        Words more = words(r->line);
        if (more.size() != 3) return void(badLine(r->line));
        setSegment(h, x, s, more[0], more[1], more[2]);
      }
      if (upper(w[7]) == "BATCH") Set_Attribute(h, x, 0, MX_INDEX_TYPE, 1);
    } else {
      if (w.size() < 5) return void(badLine(r->line));
      int32_t x = createIndex(h, numberIn(w[1]), fillers, r->line);
      if (!x) return;
      // Four words stand before the segments. With BATCH second to last, a line of 7 words has end
      // = 5 and one segment, w[4].
      bool batch = upper(w[w.size() - 2]) == "BATCH";
      size_t end = batch ? w.size() - 2 : w.size();
      int32_t segments = end > 4 ? static_cast<int32_t>(end - 4) : 0;
      Set_Attribute(h, x, 0, MX_INDEX_NUMBER_SEGMENTS, segments);
      // Word 4 is segment 1. The first character is a prefix: "F3" gives field 3.
      for (size_t i = 4; i < end && !errState.pending; ++i)
        Set_Attribute(h, x, static_cast<int32_t>(i - 3), MX_INDEX_SEGMENT_FIELD, numberIn(w[i].substr(1)));
      if (batch) Set_Attribute(h, x, 0, MX_INDEX_TYPE, 1);
    }
  }
}

struct MAIN_INDEX_T {
  int32_t field, index;
};

// Fields up to the "INDEX" line, then the indexes, then the closing steps.
void readBody(DEF_READER_T* r, int32_t h, bool existing, const DEF_SETTINGS_T& s) {
  std::vector<int32_t> fillers;
  std::vector<MAIN_INDEX_T> mainIndexes;
  bool indexes = false;
  while (!errState.pending && nextLine(r)) {
    if (startsWithNoCase(r->line, "INDEX")) {
      indexes = true;
      break;
    }
    FIELD_LINE_T f;
    if (!parseField(r, &f)) break;
    createField(h, f, existing);
    // The field was appended, so the count is its number; the number in the report may differ.
    if (f.mainIndex) mainIndexes.push_back({Get_Attribute(h, 0, 0, MX_FILE_NUMBER_FIELDS), f.mainIndex});
  }
  if (indexes && !errState.pending && (!r->current || nextLine(r))) readIndexes(r, h, &fillers);

  // Removed after all indexes are in, since a number freed earlier could be handed out again; from
  // the highest down.
  for (size_t i = fillers.size(); i-- > 0 && !errState.pending;) Delete_Index(h, fillers[i]);
  for (const MAIN_INDEX_T& m : mainIndexes)
    setDroppingErrors([&] { Set_Attribute(h, m.field, 0, MX_FIELD_INDEX, m.index); });
  setDroppingBadValue([&] { Set_Attribute(h, 0, 0, MX_FILE_RECORD_IDENTITY, s.identity); });
  setDroppingBadValue([&] { Set_Attribute(h, 0, 0, MX_FILE_IDENTITY_SYSTEM_FILE, s.identityFile); });
  setDroppingBadValue([&] { Set_Attribute(h, 0, 0, MX_FILE_IDENTITY_SYSTEM_FIELD, s.identityField); });
}
}  // namespace

// Reads the header into the caller's block or a local one, then fills the structure. With handle 0
// it ends after the header, which lets a caller learn names and number before a structure is
// started.
void defParse(sfcbtype* channel, int32_t handle, bool existing, DEF_HEADER_T* header) {
  DEF_HEADER_T local;
  DEF_HEADER_T* h = header ? header : &local;
  std::memset(h, 0, sizeof *h);
  std::strcpy(h->driver, "MORVEX");
  int32_t strict = Get_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES);
  int32_t report = Get_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES);
  // Off during the read so that a setting the driver lacks does not stop it. There is no return
  // between here and the restoring calls, and none may be added.
  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, 0);
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);

  DEF_READER_T reader;
  reader.channel = channel;
  DEF_SETTINGS_T settings;
  readHeader(&reader, h, &settings);
  if (handle != 0 && !errState.pending) {
    // The old definition must be gone before fields are appended, or their numbers would follow
    // the old ones.
    if (existing) deleteDefinition(handle);
    storeSettings(handle, settings);
    readBody(&reader, handle, existing, settings);
  }

  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, strict);
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, report);
}
