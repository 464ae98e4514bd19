// Reading and writing compound files.
#include "HalyardServer/cfb/CompoundFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Load requires these eight bytes at offset 0, and Commit writes them back with each header.
const uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
const uint32_t SECTOR = 512;
const uint32_t MINI_SECTOR = 64;
const uint32_t MINI_CUTOFF = 4096;
// Sector ids take 4 bytes each, so one FAT or mini FAT sector describes 128 sectors. A DIFAT
// sector lists only 127, because its last slot links to the next DIFAT sector.
const uint32_t IDS_PER_SECTOR = SECTOR / 4;
const uint32_t ENTRIES_PER_SECTOR = SECTOR / 128;
const uint32_t HEADER_DIFAT = 109;
// Counted in UTF-16 units without the terminator: 31 units plus the terminator fill the entry's
// 64-byte name field exactly.
const uint32_t MAX_NAME = 31;

const uint32_t MAXREGSECT = 0xFFFFFFFAu;
const uint32_t DIFSECT = 0xFFFFFFFCu;
const uint32_t FATSECT = 0xFFFFFFFDu;
const uint32_t ENDOFCHAIN = 0xFFFFFFFEu;
const uint32_t FREESECT = 0xFFFFFFFFu;
const uint32_t NOSTREAM = 0xFFFFFFFFu;

enum : uint8_t { TYPE_EMPTY = 0, TYPE_STORAGE = 1, TYPE_STREAM = 2, TYPE_ROOT = 5 };
enum : uint8_t { RED = 0, BLACK = 1 };

// One hook serves every CompoundFile in the process; null means Commit writes without calling
// anything.
CfbWriteHook writeHook = nullptr;

// Assembling the value byte by byte gives little-endian results on any host and needs no alignment
// of p.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Folds only a-z and the Latin-1 letters; 0xF7 is the division sign and stays as it is, and 0xFF
// maps outside Latin-1. Other characters compare by their own value, so names that differ only in
// the case of, say, Greek letters are distinct streams.
char16_t upperChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  return c;
}

bool validName(const std::u16string& name) {
  if (name.empty() || name.size() > MAX_NAME) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) return false;
  return true;
}

// Rounds up: 100 bytes in units of 64 give (100 + 63) / 64 = 2, and 0 bytes give 0. The sum is
// done in 64 bits so that it cannot wrap near 4 GB. Commit also uses it to count entries and ids,
// not just bytes.
uint32_t sectorsFor(uint64_t bytes, uint32_t unit) { return uint32_t((bytes + unit - 1) / unit); }

// The whole file as read, with checked access to its sectors.
struct Image {
  std::vector<uint8_t> bytes;
  uint32_t sectors = 0;   // whole or partial sectors after the header
  // Sector 0 starts at byte 512, after the header, hence the + 1. No range is checked here: Load
  // passes an id only after claim has accepted it.
  const uint8_t* sector(uint32_t s) const { return bytes.data() + SECTOR * (uint64_t(s) + 1); }
};

// The chain of a mini stream of `count` sectors: it ends after them, each
// below `limit` and none twice (a loop). Chains of several streams may
// share sectors in a damaged file, so a walk goes no further than its
// stream's size: all walks together stay within the directory's size.
bool walkMiniChain(const std::vector<uint32_t>& fat, uint32_t start, uint32_t limit, uint32_t count,
                   std::vector<uint32_t>* chain) {
  chain->clear();
  uint32_t s = start;
  for (; s != ENDOFCHAIN && chain->size() < count; s = fat[s]) {
    // The bounds are tested before the loop's step reads fat[s]. The linear search for repeats
    // stays cheap because count is at most 64: the largest mini stream entry is 4095 bytes.
    if (s >= limit || s >= fat.size() || std::find(chain->begin(), chain->end(), s) != chain->end()) return false;
    chain->push_back(s);
  }
  // Both tests matter: a chain that ends early has too few sectors, and one that goes on after
  // count has s at another sector instead of the end mark.
  return s == ENDOFCHAIN && chain->size() == count;
}

struct DirEntry {
  std::u16string name;
  uint8_t type = TYPE_EMPTY;
  uint32_t left = NOSTREAM, right = NOSTREAM, child = NOSTREAM;
  uint32_t start = ENDOFCHAIN;
  uint32_t size = 0;
};

DirEntry parseEntry(const uint8_t* p) {
  DirEntry e;
  uint16_t nameBytes = get16(p + 64);
  // The length field counts bytes including the terminator: 22 gives 22 / 2 - 1 = 10 characters.
  // An odd or out-of-range length leaves the name empty, and Load then refuses it for a stream
  // through validName.
  if (nameBytes >= 2 && nameBytes <= 64 && nameBytes % 2 == 0)
    for (uint32_t i = 0; i + 1 < nameBytes / 2u; i++) e.name.push_back(char16_t(get16(p + 2 * i)));
  e.type = p[66];
  e.left = get32(p + 68);
  e.right = get32(p + 72);
  e.child = get32(p + 76);
  e.start = get32(p + 116);
  e.size = get32(p + 120);   // version 3 keeps only the low half
  return e;
}

void formatEntry(uint8_t* p, const DirEntry& e, uint8_t color) {
  // Zeroing first supplies the name's terminator and clears the fields that are not set below.
  std::memset(p, 0, 128);
  for (size_t i = 0; i < e.name.size(); i++) put16(p + 2 * i, e.name[i]);
  put16(p + 64, e.type == TYPE_EMPTY ? 0 : uint16_t(2 * (e.name.size() + 1)));
  p[66] = e.type;
  p[67] = color;
  put32(p + 68, e.left);
  put32(p + 72, e.right);
  put32(p + 76, e.child);
  put32(p + 116, e.type == TYPE_EMPTY ? 0 : e.start);
  put32(p + 120, e.size);
}

// Balanced tree over ids first..last (sorted order); answers the subtree's
// root and colours the nodes of an incomplete last level red.
uint32_t buildTree(std::vector<DirEntry>& entries, std::vector<uint8_t>& colors, uint32_t first, uint32_t last,
                   int depth, int redDepth) {
  if (first > last) return NOSTREAM;
  // For ids 1..6 the root is 3 with children 1 and 5, and 2, 4 and 6 land on depth 2. With
  // redDepth 2 those three are red and the rest black, so each path to a missing child passes the
  // same number of black nodes.
  uint32_t mid = first + (last - first) / 2;
  entries[mid].left = mid > first ? buildTree(entries, colors, first, mid - 1, depth + 1, redDepth) : NOSTREAM;
  entries[mid].right = buildTree(entries, colors, mid + 1, last, depth + 1, redDepth);
  colors[mid] = depth == redDepth ? RED : BLACK;
  return mid;
}

// Open, lock, rename and write errors all pass through here; a code with no case of its own
// becomes STG_E_WRITEFAULT.
HRESULT errnoResult(int err) {
  switch (err) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EACCES: case EPERM: case EROFS: return STG_E_ACCESSDENIED;
    case EWOULDBLOCK: return STG_E_SHAREVIOLATION;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    default: return STG_E_WRITEFAULT;
  }
}

bool writeAll(int fd, const uint8_t* data, size_t size, off_t at) {
  while (size) {
    // A short write goes on from where it stopped. A return of 0 counts as failure, since retrying
    // it could loop forever.
    ssize_t n = pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
    at += n;
  }
  return true;
}
}  // namespace

// The map treats two names as the same key when neither orders before the other, so the final
// false for equal folded names is what makes lookups and duplicate checks ignore case. Length
// decides first: "B" comes before "Ab".
bool CfbNameOrder::operator()(const std::u16string& a, const std::u16string& b) const {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); i++) {
    char16_t x = upperChar(a[i]), y = upperChar(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

void CfbSetWriteHook(CfbWriteHook hook) { writeHook = hook; }

CompoundFile::~CompoundFile() { Close(); }

// Can be called repeatedly and on an object that was never opened. Open and Create call it first,
// so a failed attempt leaves the object closed, not on its former file.
void CompoundFile::Close() {
  if (fd_ >= 0) close(fd_);   // closing drops the lock
  fd_ = -1;
  streams_.clear();
  inUse_.clear();
}

void CompoundFile::Swap(CompoundFile& other) noexcept {
  std::swap(fd_, other.fd_);
  streams_.swap(other.streams_);
  inUse_.swap(other.inUse_);
}

// Takes over fd whatever the outcome: on success it becomes fd_, on failure it is closed here and
// the caller must not close it again.
HRESULT CompoundFile::Lock(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved before close, which may change errno.
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? STG_E_SHAREVIOLATION : errnoResult(err);
  }
  fd_ = fd;
  return S_OK;
}

HRESULT CompoundFile::Open(const std::string& path) {
  Close();
  // Close-on-exec keeps a program started later from inheriting the descriptor and, with it, the
  // lock.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errnoResult(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return STG_E_ACCESSDENIED;
  }
  HRESULT hr = Lock(fd);
  if (FAILED(hr)) return hr;
  try {
    hr = Load();
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  }
  // Load fills streams_ as it goes, so a failure halfway leaves some streams in it; Close drops
  // them together with the lock.
  if (FAILED(hr)) Close();
  return hr;
}

HRESULT CompoundFile::Create(const std::string& path) {
  Close();
  // The file is made under a temporary name beside it and takes its own
  // name only once its first commit is on disk, so a creation cut short
  // leaves no file under the name that no later open could read.
  std::string temp = path + ".newXXXXXX";
  // mkostemp overwrites the X's in place, so temp holds the real name afterwards. Being beside the
  // target keeps both names on one file system, which rename and link need.
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errnoResult(errno);
  HRESULT hr = Lock(fd);
  // With no streams yet, this first commit writes the header, one directory sector and one FAT
  // sector, 1536 bytes in all. The lock belongs to the open file, not to its name, so it survives
  // the rename.
  if (SUCCEEDED(hr)) hr = Commit();
  if (SUCCEEDED(hr) && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    // Where the no-replace rename is not supported, a link never replaces either.
    bool linked = errno == EINVAL && link(temp.c_str(), path.c_str()) == 0;
    // errno comes from whichever call failed last, the rename or the link; a taken name gives
    // EEXIST in both.
    if (!linked) hr = errnoResult(errno);
    else unlink(temp.c_str());
  }
  if (FAILED(hr)) {
    Close();
    unlink(temp.c_str());
    return hr;
  }
  // The new name itself is made durable.
  std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return S_OK;
}

// Reads the file into memory, then follows it from the header to the FAT, the directory, the mini
// FAT and mini stream, and last the streams. Each step relies on the checks of the one before it.
// Needs fd_ open and streams_ empty.
HRESULT CompoundFile::Load() {
  Image img;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return STG_E_READFAULT;
  if (st.st_size < off_t(SECTOR)) return STG_E_INVALIDHEADER;
  if (uint64_t(st.st_size) > 0x7FFFFFFFull) return STG_E_DOCFILECORRUPT;
  img.sectors = sectorsFor(uint64_t(st.st_size) - SECTOR, SECTOR);
  // A partial last sector is padded with zeros so that it can be read whole: a file of 1300 bytes
  // has 788 after the header, which makes 2 sectors and a 1536-byte buffer.
  img.bytes.assign(SECTOR * (size_t(img.sectors) + 1), 0);
  size_t got = 0;
  while (got < size_t(st.st_size)) {
    ssize_t n = pread(fd_, img.bytes.data() + got, size_t(st.st_size) - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    // Zero here means the file became shorter after fstat.
    if (n <= 0) return STG_E_READFAULT;
    got += size_t(n);
  }
  const uint8_t* h = img.bytes.data();
  if (std::memcmp(h, SIGNATURE, 8) != 0 || get16(h + 28) != 0xFFFE) return STG_E_INVALIDHEADER;
  // Sector sizes are stored as powers of two: 2^9 = 512 and 2^6 = 64 are the sizes the constants
  // above assume, so a file with others is refused.
  if (get16(h + 26) != 3 || get16(h + 30) != 9 || get16(h + 32) != 6) return STG_E_INVALIDHEADER;
  uint32_t fatCount = get32(h + 44), firstDir = get32(h + 48), cutoff = get32(h + 56);
  uint32_t firstMiniFat = get32(h + 60), miniFatCount = get32(h + 64);
  uint32_t firstDifat = get32(h + 68), difatCount = get32(h + 72);
  // The counts are bounded before they are used: fatCount sizes a reservation below, which a
  // damaged header could otherwise make enormous.
  if (cutoff != MINI_CUTOFF || fatCount > img.sectors || difatCount > img.sectors) return STG_E_DOCFILECORRUPT;

  std::vector<bool> used(img.sectors, false);
  // Refuses an id past the file or one already taken, so two structures can't share a sector. The
  // same marks become inUse_ at the end.
  auto claim = [&](uint32_t s) {
    if (s >= img.sectors || used[s]) return false;
    used[s] = true;
    return true;
  };

  // The FAT's sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<uint32_t> fatSectors;
  // Ids are only collected here; claim checks them below, before their sectors are read.
  for (uint32_t i = 0; i < HEADER_DIFAT && fatSectors.size() < fatCount; i++) fatSectors.push_back(get32(h + 76 + 4 * i));
  uint32_t d = firstDifat;
  for (uint32_t i = 0; i < difatCount && fatSectors.size() < fatCount; i++) {
    if (!claim(d)) return STG_E_DOCFILECORRUPT;
    const uint8_t* p = img.sector(d);
    // With 111 FAT sectors, 109 ids come from the header and 2 from the first DIFAT sector.
    for (uint32_t j = 0; j < IDS_PER_SECTOR - 1 && fatSectors.size() < fatCount; j++) fatSectors.push_back(get32(p + 4 * j));
    d = get32(p + SECTOR - 4);
  }
  if (fatSectors.size() != fatCount) return STG_E_DOCFILECORRUPT;
  std::vector<uint32_t> fat;
  fat.reserve(size_t(fatCount) * IDS_PER_SECTOR);
  for (uint32_t s : fatSectors) {
    if (!claim(s)) return STG_E_DOCFILECORRUPT;
    const uint8_t* p = img.sector(s);
    for (uint32_t j = 0; j < IDS_PER_SECTOR; j++) fat.push_back(get32(p + 4 * j));
  }
  // A usable id needs both a sector in the file and an entry in the FAT.
  uint32_t limit = std::min<uint32_t>(img.sectors, uint32_t(fat.size()));
  std::vector<uint32_t> chain;
  // A chain of sectors, each claimed once: a loop or a sector of another
  // chain ends the walk, so all walks together visit each sector once.
  auto claimChain = [&](uint32_t start) {
    chain.clear();
    for (uint32_t s = start; s != ENDOFCHAIN; s = fat[s]) {
      if (s >= limit || !claim(s)) return false;
      chain.push_back(s);
    }
    return true;
  };

  // The directory.
  if (!claimChain(firstDir) || chain.empty()) return STG_E_DOCFILECORRUPT;
  std::vector<DirEntry> entries;
  for (uint32_t s : chain)
    for (uint32_t i = 0; i < ENTRIES_PER_SECTOR; i++) entries.push_back(parseEntry(img.sector(s) + 128 * i));
  const DirEntry root = entries[0];
  if (root.type != TYPE_ROOT) return STG_E_DOCFILECORRUPT;

  // The mini FAT and the mini stream.
  std::vector<uint32_t> miniFat;
  if (miniFatCount) {
    if (!claimChain(firstMiniFat) || chain.size() != miniFatCount) return STG_E_DOCFILECORRUPT;
    for (uint32_t s : chain)
      for (uint32_t j = 0; j < IDS_PER_SECTOR; j++) miniFat.push_back(get32(img.sector(s) + 4 * j));
  }
  std::vector<uint8_t> miniStream;
  // The root entry's start and size describe the mini stream. When the size is 0, miniLimit below
  // becomes 0 and any non-empty stream under 4096 bytes is refused.
  if (root.size) {
    if (!claimChain(root.start) || uint64_t(chain.size()) * SECTOR < root.size) return STG_E_DOCFILECORRUPT;
    for (uint32_t s : chain) miniStream.insert(miniStream.end(), img.sector(s), img.sector(s) + SECTOR);
    miniStream.resize(root.size);
  }
  // A partial mini sector at the end doesn't count: a mini stream of 200 bytes offers 3. The copy
  // below can therefore take 64 bytes for each accepted id.
  uint32_t miniLimit = std::min<uint32_t>(uint32_t(miniStream.size() / MINI_SECTOR), uint32_t(miniFat.size()));

  // The root's children: a tree of siblings, each entry at most once.
  std::vector<bool> visited(entries.size(), false);
  // Marks the root so that a sibling link back to entry 0 is refused like any other repeat.
  visited[0] = true;
  std::vector<uint32_t> pending;
  if (root.child != NOSTREAM) pending.push_back(root.child);
  // An explicit stack replaces recursion, so a degenerate tree as deep as the directory is long
  // can't exhaust the call stack.
  while (!pending.empty()) {
    uint32_t id = pending.back();
    pending.pop_back();
    if (id >= entries.size() || visited[id]) return STG_E_DOCFILECORRUPT;
    visited[id] = true;
    const DirEntry& e = entries[id];
    if (e.type != TYPE_STREAM && e.type != TYPE_STORAGE) return STG_E_DOCFILECORRUPT;
    // Siblings are queued before storages are skipped: a storage may have streams to its left and
    // right in the tree.
    if (e.left != NOSTREAM) pending.push_back(e.left);
    if (e.right != NOSTREAM) pending.push_back(e.right);
    if (e.type != TYPE_STREAM) continue;   // storages below the root are not kept
    // The map is already ordered without regard to case, so "ABC" and "abc" in one directory count
    // as duplicates.
    if (!validName(e.name) || streams_.count(e.name)) return STG_E_DOCFILECORRUPT;
    std::vector<uint8_t> data;
    // The size alone decides what start means: a mini sector number up to 4095 bytes, a regular
    // sector number from 4096 on.
    if (e.size < MINI_CUTOFF) {
      if (e.size) {
        std::vector<uint32_t> miniChain;
        if (!walkMiniChain(miniFat, e.start, miniLimit, sectorsFor(e.size, MINI_SECTOR), &miniChain))
          return STG_E_DOCFILECORRUPT;
        for (uint32_t m : miniChain)
          data.insert(data.end(), miniStream.begin() + long(m) * MINI_SECTOR,
                      miniStream.begin() + long(m + 1) * MINI_SECTOR);
      }
    } else {
      if (!claimChain(e.start) || uint64_t(chain.size()) * SECTOR < e.size) return STG_E_DOCFILECORRUPT;
      for (uint32_t s : chain) data.insert(data.end(), img.sector(s), img.sector(s) + SECTOR);
    }
    // Whole sectors were copied; this drops the padding. A 100-byte stream arrives as two mini
    // sectors, 128 bytes, and is cut to 100.
    data.resize(e.size);
    streams_.emplace(e.name, std::move(data));
  }
  inUse_ = std::move(used);
  return S_OK;
}

std::vector<std::u16string> CompoundFile::Elements() const {
  std::vector<std::u16string> names;
  for (const auto& [name, data] : streams_) names.push_back(name);
  return names;
}

bool CompoundFile::Exists(const std::u16string& name) const { return streams_.count(name) != 0; }

HRESULT CompoundFile::CreateStream(const std::u16string& name) {
  if (!IsOpen()) return STG_E_REVERTED;
  if (!validName(name)) return STG_E_INVALIDNAME;
  // emplace changes nothing when an equal name exists, so the first spelling of the name stays.
  if (!streams_.emplace(name, std::vector<uint8_t>()).second) return STG_E_FILEALREADYEXISTS;
  return S_OK;
}

HRESULT CompoundFile::ReadStream(const std::u16string& name, std::vector<uint8_t>* data) const {
  if (!IsOpen()) return STG_E_REVERTED;
  auto it = streams_.find(name);
  if (it == streams_.end()) return STG_E_FILENOTFOUND;
  *data = it->second;
  return S_OK;
}

HRESULT CompoundFile::WriteStream(const std::u16string& name, std::vector<uint8_t> data) {
  if (!IsOpen()) return STG_E_REVERTED;
  auto it = streams_.find(name);
  if (it == streams_.end()) return STG_E_FILENOTFOUND;
  if (data.size() > 0x7FFFFFFFu) return STG_E_INSUFFICIENTMEMORY;
  // Only memory changes; the file keeps the old bytes until Commit.
  it->second = std::move(data);
  return S_OK;
}

HRESULT CompoundFile::RemoveStream(const std::u16string& name) {
  if (!IsOpen()) return STG_E_REVERTED;
  return streams_.erase(name) ? HRESULT(S_OK) : HRESULT(STG_E_FILENOTFOUND);
}

// Works in stages: build the directory entries and the mini stream, give every piece a sector
// number, link the FAT, render the sectors in memory, then write them. Nothing reaches the file
// before the last stage, so the early failure returns leave it untouched.
HRESULT CompoundFile::Commit() {
  if (!IsOpen()) return STG_E_REVERTED;
  // Directory: the root, then the streams in the format's order as a
  // balanced red-black tree.
  uint32_t n = uint32_t(streams_.size());
  // Entry id i is the i-th stream in the map's order, which is the sorted order buildTree needs;
  // id 0 is the root.
  std::vector<DirEntry> entries(1 + n);
  std::vector<uint8_t> colors(1 + n, BLACK);
  entries[0].name = u"Root Entry";
  entries[0].type = TYPE_ROOT;
  std::vector<uint8_t> miniStream;
  std::vector<uint32_t> miniFat;
  // Points into streams_ to avoid copying large streams; this holds as long as Commit does not
  // change the map.
  std::vector<const std::vector<uint8_t>*> bigData(1 + n, nullptr);
  uint32_t id = 1;
  for (const auto& [name, data] : streams_) {
    DirEntry& e = entries[id];
    e.name = name;
    e.type = TYPE_STREAM;
    e.size = uint32_t(data.size());
    if (data.empty()) {
      e.start = ENDOFCHAIN;
    } else if (data.size() < MINI_CUTOFF) {
      // A 100-byte stream arriving when miniFat has 3 entries gets first = 3 and count = 2: entry
      // 3 leads to 4, and 4 ends the chain.
      uint32_t first = uint32_t(miniFat.size()), count = sectorsFor(data.size(), MINI_SECTOR);
      for (uint32_t i = 0; i < count; i++) miniFat.push_back(i + 1 < count ? first + i + 1 : ENDOFCHAIN);
      e.start = first;
      miniStream.insert(miniStream.end(), data.begin(), data.end());
      // Pads to a whole mini sector, so that entry k of miniFat keeps describing bytes 64k onwards
      // of miniStream.
      miniStream.resize(size_t(miniFat.size()) * MINI_SECTOR, 0);
    } else {
      bigData[id] = &data;
    }
    id++;
  }
  if (n) {
    int depth = 0;
    while ((2u << depth) - 1 < n) depth++;   // depth of the last level
    // Levels 0 to depth hold (2 << depth) - 1 nodes when full. Six streams give depth 2 with room
    // for 7, so that level is red; seven fill it, and -1 leaves every node black.
    int redDepth = (2u << depth) - 1 == n ? -1 : depth;
    entries[0].child = buildTree(entries, colors, 1, n, 0, redDepth);
  }

  // Sector numbers for everything, none of them used by the committed state.
  std::vector<bool> taken = inUse_;
  uint32_t highest = 0;
  bool any = false;
  uint32_t cursor = 0;   // every sector below it is taken
  // Hands out the lowest free sector and extends the file by one when none is left. Successive
  // commits thus tend to reuse the sectors freed by the one before last.
  auto allocate = [&]() {
    uint32_t s = cursor;
    while (s < taken.size() && taken[s]) s++;
    if (s == taken.size()) taken.push_back(false);
    taken[s] = true;
    cursor = s + 1;
    highest = any ? std::max(highest, s) : s;
    any = true;
    return s;
  };
  auto allocateChain = [&](uint32_t count) {
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i < count; i++) c.push_back(allocate());
    return c;
  };
  std::vector<uint32_t> dirChain = allocateChain(sectorsFor(entries.size(), ENTRIES_PER_SECTOR));
  std::vector<uint32_t> miniFatChain = allocateChain(sectorsFor(miniFat.size(), IDS_PER_SECTOR));
  std::vector<uint32_t> miniChain = allocateChain(sectorsFor(miniStream.size(), SECTOR));
  std::vector<std::vector<uint32_t>> bigChains(1 + n);
  for (uint32_t i = 1; i <= n; i++)
    if (bigData[i]) bigChains[i] = allocateChain(sectorsFor(bigData[i]->size(), SECTOR));
  std::vector<uint32_t> fatChain, difatChain;
  // The FAT must also cover its own sectors and the DIFAT's, so each allocation may raise the
  // need. If content ends at sector 127, one FAT sector is needed; it takes 128, which calls for a
  // second at 129, and two then suffice.
  for (;;) {
    uint32_t fatNeeded = sectorsFor(uint64_t(highest) + 1, IDS_PER_SECTOR);
    uint32_t difatNeeded = fatNeeded > HEADER_DIFAT ? sectorsFor(fatNeeded - HEADER_DIFAT, IDS_PER_SECTOR - 1) : 0;
    if (fatChain.size() >= fatNeeded && difatChain.size() >= difatNeeded) break;
    if (fatChain.size() < fatNeeded) fatChain.push_back(allocate());
    else difatChain.push_back(allocate());
  }
  if (highest >= MAXREGSECT) return STG_E_INSUFFICIENTMEMORY;

  // Sectors of the previous state are not linked, so the new FAT lists them as free although their
  // bytes are still in place.
  std::vector<uint32_t> fat(fatChain.size() * IDS_PER_SECTOR, FREESECT);
  auto link = [&fat](const std::vector<uint32_t>& c) {
    for (size_t i = 0; i < c.size(); i++) fat[c[i]] = i + 1 < c.size() ? c[i + 1] : ENDOFCHAIN;
  };
  link(dirChain);
  link(miniFatChain);
  link(miniChain);
  for (const auto& c : bigChains) link(c);
  // FAT and DIFAT sectors get marks of their own instead of chain links; a reader finds them
  // through the header and the DIFAT.
  for (uint32_t s : fatChain) fat[s] = FATSECT;
  for (uint32_t s : difatChain) fat[s] = DIFSECT;
  entries[0].start = miniChain.empty() ? ENDOFCHAIN : miniChain[0];
  entries[0].size = uint32_t(miniStream.size());
  for (uint32_t i = 1; i <= n; i++)
    if (!bigChains[i].empty()) entries[i].start = bigChains[i][0];

  // The sectors' bytes.
  std::map<uint32_t, std::vector<uint8_t>> out;
  auto sectorOf = [&out](uint32_t s) -> uint8_t* {
    auto& v = out[s];
    // Zero filling pads the sectors that a stream's tail only partly covers.
    v.assign(SECTOR, 0);
    return v.data();
  };
  for (size_t i = 0; i < dirChain.size(); i++) {
    uint8_t* p = sectorOf(dirChain[i]);
    for (uint32_t j = 0; j < ENTRIES_PER_SECTOR; j++) {
      size_t e = i * ENTRIES_PER_SECTOR + j;
      // Spare slots in the last directory sector become empty entries: 6 streams and the root fill
      // 7 of 8 slots.
      formatEntry(p + 128 * j, e < entries.size() ? entries[e] : DirEntry(), e < entries.size() ? colors[e] : uint8_t(RED));
    }
  }
  auto spread = [&](const std::vector<uint32_t>& c, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < c.size(); i++)
      std::memcpy(sectorOf(c[i]), data + i * SECTOR, std::min<size_t>(SECTOR, size - i * SECTOR));
  };
  // 0xFF bytes read back as FREESECT, which marks the unused slots after the last mini sector.
  std::vector<uint8_t> miniFatBytes(miniFatChain.size() * SECTOR, 0xFF);
  for (size_t i = 0; i < miniFat.size(); i++) put32(miniFatBytes.data() + 4 * i, miniFat[i]);
  spread(miniFatChain, miniFatBytes.data(), miniFatBytes.size());
  spread(miniChain, miniStream.data(), miniStream.size());
  for (uint32_t i = 1; i <= n; i++)
    if (bigData[i]) spread(bigChains[i], bigData[i]->data(), bigData[i]->size());
  for (size_t i = 0; i < fatChain.size(); i++) {
    uint8_t* p = sectorOf(fatChain[i]);
    for (uint32_t j = 0; j < IDS_PER_SECTOR; j++) put32(p + 4 * j, fat[i * IDS_PER_SECTOR + j]);
  }
  for (size_t i = 0; i < difatChain.size(); i++) {
    uint8_t* p = sectorOf(difatChain[i]);
    for (uint32_t j = 0; j < IDS_PER_SECTOR - 1; j++) {
      // DIFAT sector 0 lists FAT sectors from index 109, sector 1 from 109 + 127 = 236.
      size_t f = HEADER_DIFAT + i * (IDS_PER_SECTOR - 1) + j;
      put32(p + 4 * j, f < fatChain.size() ? fatChain[f] : FREESECT);
    }
    put32(p + SECTOR - 4, i + 1 < difatChain.size() ? difatChain[i + 1] : ENDOFCHAIN);
  }

  uint8_t header[SECTOR] = {};
  std::memcpy(header, SIGNATURE, 8);
  put16(header + 24, 0x003E);
  put16(header + 26, 3);
  put16(header + 28, 0xFFFE);
  put16(header + 30, 9);
  put16(header + 32, 6);
  put32(header + 44, uint32_t(fatChain.size()));
  // Never empty, because the root entry always needs a directory sector.
  put32(header + 48, dirChain[0]);
  put32(header + 56, MINI_CUTOFF);
  put32(header + 60, miniFatChain.empty() ? ENDOFCHAIN : miniFatChain[0]);
  put32(header + 64, uint32_t(miniFatChain.size()));
  put32(header + 68, difatChain.empty() ? ENDOFCHAIN : difatChain[0]);
  put32(header + 72, uint32_t(difatChain.size()));
  for (uint32_t i = 0; i < HEADER_DIFAT; i++) put32(header + 76 + 4 * i, i < fatChain.size() ? fatChain[i] : FREESECT);

  // New sectors first and synced, then the header that makes them the file.
  for (const auto& [s, bytes] : out) {
    if (writeHook) writeHook(int64_t(s));
    if (!writeAll(fd_, bytes.data(), SECTOR, off_t(SECTOR) * (off_t(s) + 1))) return errnoResult(errno);
  }
  // Without this sync the disk could store the header before the sectors it points at, and a power
  // cut would then lose both states.
  if (fdatasync(fd_) != 0) return STG_E_WRITEFAULT;
  if (writeHook) writeHook(-1);
  if (!writeAll(fd_, header, SECTOR, 0) || fdatasync(fd_) != 0) return STG_E_WRITEFAULT;
  // Only now that the new header is synced may the previous state's sectors be given out again by
  // a later commit.
  inUse_.assign(highest + 1, false);
  for (const auto& [s, bytes] : out) inUse_[s] = true;
  // Sectors past the new highest one are free now; a file left longer
  // reads the same.
  (void)!ftruncate(fd_, off_t(SECTOR) * (off_t(highest) + 2));
  return S_OK;
}
