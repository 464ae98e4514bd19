/*
 * Makes dictionary and data files by calling the record manager directly, without the driver.
 * ddfCreate makes the three empty dictionary files and ddfAddTable then adds one table's rows, so
 * both need the same folder and owner. keySegmentsOf turns the same DdfTable into key segments for
 * rmCreateFile, which keeps the data file's keys in step with its dictionary rows. The functions
 * stop at the first status that is not 0 and return it, and whatever was written before stays.
 */
#include "btrddfdb.h"

#include <cstdio>
#include <cstring>

#include "btrdrv.h"
#include "platform/recmgr/recmgr.h"

namespace {
// Low byte first and only the lowest 16 bits: 4096, which is 0x1000, is stored as 00 10.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Fixed-width text without a terminator: the field is blanked first, and longer text is cut at the
// field's length. "ID" in a field of 20 gives two letters and 18 blanks.
void pad(std::vector<uint8_t>& b, size_t at, size_t length, const std::string& text) {
  std::memset(b.data() + at, ' ', length);
  std::memcpy(b.data() + at, text.data(), std::min(length, text.size()));
}

// Keeps one file open for the life of the object. The position block identifies the open file in
// later calls, so status must be checked before insert is used.
struct RmFile {
  uint8_t block[RM_POSITION_BLOCK] = {};
  int16_t status;
  RmFile(const std::string& path, const std::string& owner) {
    uint8_t key[256] = {};
    std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", path.c_str());
    char name[16] = {};
    std::snprintf(name, sizeof name, "%s", owner.c_str());
    uint32_t length = static_cast<uint32_t>(owner.size() + 1);
    status = BTRCALLID(RM_OP_OPEN, block, name, &length, key, 255, 0, nullptr);
  }
  ~RmFile() {
    if (status == 0) BTRCALLID(RM_OP_CLOSE, block, nullptr, nullptr, nullptr, 0, 0, nullptr);
  }
  int16_t insert(std::vector<uint8_t> record) {
    uint8_t key[256] = {};
    uint32_t length = static_cast<uint32_t>(record.size());
    return BTRCALLID(RM_OP_INSERT, block, record.data(), &length, key, 255, 0, nullptr);
  }
};

// Opens the file with an empty owner name, so it is meant for a file that has no owner yet. The
// name is passed in both the data and the key buffer.
int16_t setOwner(const std::string& path, const std::string& owner) {
  RmFile f(path, "");
  if (f.status != 0) return f.status;
  char name[16] = {}, key[256] = {};
  std::snprintf(name, sizeof name, "%s", owner.c_str());
  std::snprintf(key, sizeof key, "%s", owner.c_str());
  uint32_t length = static_cast<uint32_t>(owner.size() + 1);
  return BTRCALLID(RM_OP_SET_OWNER, f.block, name, &length, key, 255, 0, nullptr);
}

uint8_t keyType(uint8_t btrType) {
  switch (btrType) {
    case 1: case 15: return RM_TYPE_INTEGER;
    case 14: return RM_TYPE_UNSIGNED;
    case 10: return RM_TYPE_LSTRING;
    case 11: return RM_TYPE_ZSTRING;
    default: return RM_TYPE_STRING;
  }
}
}  // namespace

int16_t rmCreateFile(const std::string& path, uint16_t recordLength, const std::vector<KeySeg>& segments,
                     const std::string& owner, uint16_t fileFlags) {
  std::vector<uint8_t> def(16 + 16 * segments.size(), 0);
  put16(def, 0, recordLength);
  put16(def, 2, 4096);
  int keys = 0;
  // Counts runs of equal key numbers, so the segments of one key must stand next to each other.
  // The FIELD.DDF list below has keys 0, 1, 2, 3, 3 and counts as four.
  for (size_t i = 0; i < segments.size(); ++i)
    if (i == 0 || segments[i].key != segments[i - 1].key) ++keys;
  def[4] = static_cast<uint8_t>(keys);
  put16(def, 10, fileFlags | RM_FILE_KEY_NUMBERS);
  for (size_t i = 0; i < segments.size(); ++i) {
    const KeySeg& s = segments[i];
    size_t at = 16 + 16 * i;
    // True for each segment of a key but its last; the flag tells the engine that the next segment
    // belongs to the same key.
    bool more = i + 1 < segments.size() && segments[i + 1].key == s.key;
    put16(def, at, s.position);
    put16(def, at + 2, s.length);
    put16(def, at + 4, s.flags | (more ? RM_KEY_SEGMENTED : 0));
    def[at + 10] = s.type;
    def[at + 14] = s.key;
  }
  uint8_t key[256] = {};
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", path.c_str());
  uint32_t length = static_cast<uint32_t>(def.size());
  int16_t status = BTRCALLID(RM_OP_CREATE, nullptr, def.data(), &length, key, 255, 0, nullptr);
  if (status == 0 && !owner.empty()) status = setOwner(path, owner);
  return status;
}

int16_t ddfCreate(const std::string& folder, const std::string& owner) {
  const std::string base = folder + "/";
  int16_t s = rmCreateFile(base + "FILE.DDF", 97,
                           {{1, 2, 0, RM_TYPE_INTEGER, 0}, {3, 20, RM_KEY_NO_CASE, RM_TYPE_STRING, 1}}, owner);
  if (s == 0)
    s = rmCreateFile(base + "FIELD.DDF", 32,
                     {{1, 2, 0, RM_TYPE_INTEGER, 0},
                      {3, 2, RM_KEY_DUPLICATES, RM_TYPE_INTEGER, 1},
                      {5, 20, RM_KEY_DUPLICATES | RM_KEY_NO_CASE, RM_TYPE_STRING, 2},
                      {3, 2, 0, RM_TYPE_INTEGER, 3},
                      {5, 20, RM_KEY_NO_CASE, RM_TYPE_STRING, 3}},
                     owner);
  if (s == 0)
    s = rmCreateFile(base + "INDEX.DDF", 10,
                     {{1, 2, RM_KEY_DUPLICATES, RM_TYPE_INTEGER, 0}, {3, 2, RM_KEY_DUPLICATES, RM_TYPE_INTEGER, 1}},
                     owner);
  return s;
}

int16_t ddfAddTable(const std::string& folder, const std::string& owner, const DdfTable& t) {
  const std::string base = folder + "/";
  {
    RmFile f(base + "FILE.DDF", owner);
    if (f.status) return f.status;
    std::vector<uint8_t> r(97, 0);
    put16(r, 0, t.fileId);
    pad(r, 2, 20, t.name);
    pad(r, 22, 64, t.location);
    r[86] = t.flags;
    pad(r, 87, 10, "");
    if (int16_t s = f.insert(r)) return s;
  }
  {
    RmFile f(base + "FIELD.DDF", owner);
    if (f.status) return f.status;
    for (const DdfColumn& c : t.columns) {
      std::vector<uint8_t> r(32, 0);
      put16(r, 0, c.id);
      put16(r, 2, t.fileId);
      pad(r, 4, 20, c.name);
      r[24] = c.type;
      put16(r, 25, c.offset);
      put16(r, 27, c.length);
      r[29] = c.decimals;
      put16(r, 30, c.flags);
      if (int16_t s = f.insert(r)) return s;
    }
  }
  RmFile f(base + "INDEX.DDF", owner);
  if (f.status) return f.status;
  for (const DdfKeyPart& k : t.keys) {
    std::vector<uint8_t> r(10, 0);
    put16(r, 0, t.fileId);
    put16(r, 2, k.fieldId);
    put16(r, 4, k.key);
    put16(r, 6, k.part);
    put16(r, 8, k.flags);
    if (int16_t s = f.insert(r)) return s;
  }
  return 0;
}

std::vector<KeySeg> keySegmentsOf(const DdfTable& t) {
  std::vector<KeySeg> out;
  // Column offsets count from 0 and key positions from 1, so NAME at offset 8 becomes position 9.
  // A part naming an unknown column yields no segment, and the parts of one key must be listed
  // together and in order.
  for (const DdfKeyPart& k : t.keys)
    for (const DdfColumn& c : t.columns)
      if (c.id == k.fieldId)
        out.push_back({static_cast<uint16_t>(c.offset + 1), c.length, k.flags, keyType(c.type),
                       static_cast<uint8_t>(k.key)});
  return out;
}

int16_t rmInsert(const std::string& path, const std::string& owner, const std::vector<uint8_t>& record) {
  RmFile f(path, owner);
  return f.status ? f.status : f.insert(record);
}

DdfTable customerTable(uint16_t fileId) {
  DdfTable t;
  t.fileId = fileId;
  t.name = "CUSTOMER";
  t.location = "CUSTOMER.BTR";
  // Column ids carry the file id, 101 to 103 for file 1 and 201 to 203 for file 2, because the
  // first FIELD.DDF key allows no duplicates across tables.
  uint16_t base = static_cast<uint16_t>(fileId * 100);
  t.columns = {{static_cast<uint16_t>(base + 1), "ID", 1, 0, 4},
               {static_cast<uint16_t>(base + 2), "ORDER DATE", 3, 4, 4},
               {static_cast<uint16_t>(base + 3), "NAME", 0, 8, 30}};
  t.keys = {{static_cast<uint16_t>(base + 1), 0, 0, 0}, {static_cast<uint16_t>(base + 3), 1, 0, 1}};
  return t;
}
