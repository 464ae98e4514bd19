// Structured storage: a tree of storages and streams held in memory, read
// from and written to compound files (files or ILockBytes) through libgsf.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/comref.h"
#include "platform/com/ole/ole.h"
#include "platform/com/ole/olepriv.h"
#include "platform/fileio/platfile.h"

// After our own headers: glib defines TRUE and FALSE as macros.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#undef TRUE
#undef FALSE
#include <dlfcn.h>

namespace {

// libgsf, and the GLib below it, is loaded the first time a compound file is
// read or written: a program that never touches one does not pay for loading
// and relocating a dozen libraries at every start.
struct GSF_T {
  // Set after the whole list of names was found; parseImage and buildImage test it before they
  // call through the table.
  bool ok = false;
// The one list of library functions in use. It is expanded twice, once to declare a pointer of the
// type the library's header gives and once to look the name up, so a new call needs its name added
// here and nowhere else.
#define VX_GSF_CALLS(X)                                                                                          \
  X(gsf_infile_num_children) X(gsf_infile_child_by_index) X(gsf_input_name) X(gsf_infile_msole_get_class_id)    \
  X(gsf_input_size) X(gsf_input_read) X(gsf_input_memory_new) X(gsf_infile_msole_new) X(gsf_outfile_new_child)   \
  X(gsf_outfile_msole_set_class_id) X(gsf_output_write) X(gsf_output_close) X(gsf_output_memory_new)            \
  X(gsf_outfile_msole_new) X(gsf_output_memory_get_bytes) X(gsf_output_size) X(gsf_infile_get_type)             \
  X(gsf_infile_msole_get_type) X(g_object_unref) X(g_error_free) X(g_type_check_instance_is_a)
#define VX_GSF_MEMBER(name) decltype(&::name) name = nullptr;
  VX_GSF_CALLS(VX_GSF_MEMBER)
#undef VX_GSF_MEMBER
};

// The static is set up once even when several threads come first together. A failed load is
// remembered too, so later calls do not try again.
const GSF_T& gsf() {
  static const GSF_T loaded = [] {
    GSF_T g;
    // Every compound-file call then fails with E_FAIL; the reason is told
    // once, on the error output, as the loader would have told it at start.
    auto unavailable = [] {
      // dlerror may answer null, which fprintf must not be given for %s.
      const char* why = dlerror();
      std::fprintf(stderr, "compound files are not available: %s\n", why ? why : VX_GSF_SONAME);
    };
    // RTLD_NOW brings an unresolved symbol to light here rather than in the middle of a later
    // call. The handle stays open, since the pointers are used until the process ends; looking a
    // name up through it also searches the libraries it depends on, which is how the g_ functions
    // are found.
    void* lib = dlopen(VX_GSF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      unavailable();
      return g;
    }
    bool all = true;
// After the first name that is missing the rest are skipped, so one message is printed and dlerror
// still speaks of that name.
#define VX_GSF_FIND(name)                                                         \
  if (all) {                                                                      \
    g.name = reinterpret_cast<decltype(g.name)>(dlsym(lib, #name));               \
    if (!g.name) {                                                                \
      all = false;                                                                \
      unavailable();                                                              \
    }                                                                             \
  }
    VX_GSF_CALLS(VX_GSF_FIND)
#undef VX_GSF_FIND
    g.ok = all;
    return g;
  }();
  return loaded;
}

// The type checks go through the loaded pointers because GLib's own macros call its functions by
// name, which would need the library linked in.
bool isInfile(GsfInput* input) {
  return gsf().g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(input), gsf().gsf_infile_get_type());
}
bool isMsoleInfile(GsfInput* input) {
  return gsf().g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(input), gsf().gsf_infile_msole_get_type());
}
// A plain cast without a type check: the caller must know what the object is, from isInfile or
// isMsoleInfile or from the call that made it.
template <typename T, typename F>
T* as(F* object) {
  return reinterpret_cast<T*>(object);
}

// Counted in UTF-16 units without the terminating zero.
constexpr size_t STG_NAME_MAX = 31;
// Write and SetSize hold a single stream to the same limit. At 2^30 it fits a ULONG, which the
// casts in readBytes and copyElement rely on.
constexpr ULARGE_INTEGER_T STG_IMAGE_MAX = 0x40000000;  // the largest compound file read: 1 GB

// One element of the tree; a storage uses `children`, a stream uses `data`. The parent's list and
// each open object share ownership, so an element destroyed while open lives on outside the tree
// until its last object goes.
struct STG_NODE_T {
  bool storage = false;
  // Stays empty for a root, whose name for Stat is the document's displayName.
  std::u16string name;
  std::vector<uint8_t> data;  // a stream's bytes
  std::vector<std::shared_ptr<STG_NODE_T>> children;
  CLSID clsid{};
  DWORD stateBits = 0;
  // Raised by the constructors of NodeStream and NodeStorage and lowered by their destructors, so
  // a cloned stream counts as well.
  int opened = 0;  // open objects of this element (share checks)
};
using NODE = std::shared_ptr<STG_NODE_T>;

// Where a root storage's tree lives; written back while it is writable.
struct STG_DOC_T {
  NODE root;
  // Also the key under which openFiles knows the file; docFinish takes an empty path to mean that
  // there is no file to release.
  std::string path;  // host name of the file, empty for an ILockBytes
  std::u16string displayName;
  // When set, saveImage writes here and not to `path`.
  ComRef<ILockBytes> bytes;
  bool writable = false;
  bool removeAtEnd = false;
  // Kept as given at the open, because dropFile looks for the entry with exactly this mode.
  DWORD mode = 0;
  // Set by openRoot. While it is false docFinish neither saves, releases nor removes a file, so an
  // open that fails after holdFile has to undo its own steps.
  bool opened = false;  // a root object was made
};
// The document goes with the last object of its tree (the root, a
// sub-storage or a stream still held): written back, its file released,
// a temporary file removed.
void docFinish(STG_DOC_T* doc);
// docFinish has to run before the delete: its save still needs the tree, the path and the byte
// array.
struct DOC_DELETER_T {
  void operator()(STG_DOC_T* doc) const {
    docFinish(doc);
    delete doc;
  }
};
using DOC = std::shared_ptr<STG_DOC_T>;
// Documents must be made here: make_shared takes no deleter, and a document without this one would
// go without its last save.
DOC newDoc() { return DOC(new STG_DOC_T, DOC_DELETER_T()); }

// Files this process holds open as storages, with their modes.
struct STG_OPEN_T {
  // Guards `files`, which has one entry for each successful holdFile; a path appears several times
  // when compatible modes hold it together.
  std::mutex lock;
  std::multimap<std::string, DWORD> files;
};
STG_OPEN_T& openFiles() {
  static STG_OPEN_T t;
  return t;
}

DWORD accessOf(DWORD mode) { return mode & 3; }
// The share bits form a number, not separate flags: exclusive is 0x10, deny write 0x20, deny read
// 0x30 and deny none 0x40. They are therefore compared whole, and 0 denies nothing.
DWORD shareOf(DWORD mode) { return mode & 0x70; }
bool deniesRead(DWORD share) { return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ; }
bool deniesWrite(DWORD share) { return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE; }
bool writes(DWORD mode) { return accessOf(mode) != STGM_READ; }
// Tests what each side denies against what the other side does. A holder with read and deny write
// (0x20) conflicts with a wish for read-write and deny none (0x42) on the first line, while two
// holders with 0x20 pass all four, as neither writes.
bool conflicts(DWORD held, DWORD want) {
  if (deniesWrite(shareOf(held)) && writes(want)) return true;
  if (deniesRead(shareOf(held)) && accessOf(want) != STGM_WRITE) return true;
  if (deniesWrite(shareOf(want)) && writes(held)) return true;
  if (deniesRead(shareOf(want)) && accessOf(held) != STGM_WRITE) return true;
  return false;
}

// The test and the insertion share one lock, so two threads cannot both find the path free. Each
// success needs one dropFile with the same path and mode.
bool holdFile(const std::string& path, DWORD mode) {
  auto& t = openFiles();
  std::lock_guard<std::mutex> g(t.lock);
  auto [a, b] = t.files.equal_range(path);
  for (auto it = a; it != b; ++it)
    if (conflicts(it->second, mode)) return false;
  t.files.emplace(path, mode);
  return true;
}
// Removes a single entry, as another document may hold the same path with the same mode. The loop
// must end there, since the erased iterator can no longer be advanced.
void dropFile(const std::string& path, DWORD mode) {
  auto& t = openFiles();
  std::lock_guard<std::mutex> g(t.lock);
  auto [a, b] = t.files.equal_range(path);
  for (auto it = a; it != b; ++it)
    if (it->second == mode) {
      t.files.erase(it);
      return;
    }
}

// Refuses unknown bits, the access value 3 and create together with convert. Flags such as
// STGM_TRANSACTED and STGM_SIMPLE are let through but change nothing afterwards.
HRESULT checkMode(DWORD mode) {
  const DWORD known = 0x3 | 0x70 | STGM_PRIORITY | STGM_CREATE | STGM_CONVERT | STGM_TRANSACTED | STGM_NOSCRATCH |
                      STGM_NOSNAPSHOT | STGM_SIMPLE | STGM_DIRECT_SWMR | STGM_DELETEONRELEASE;
  if ((mode & ~known) || accessOf(mode) == 3) return STG_E_INVALIDFLAG;
  if ((mode & STGM_CREATE) && (mode & STGM_CONVERT)) return STG_E_INVALIDFLAG;
  return S_OK;
}

// Folds ASCII letters alone: "Data" and "DATA" are the same name, while two names that differ in
// the case of an accented letter stay distinct.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
bool sameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// `out` is written on success alone. A name of 31 units passes and one of 32 does not; control
// characters are allowed, since the standard property set streams begin with one.
HRESULT checkName(LPCOLESTR name, std::u16string* out) {
  if (!name) return STG_E_INVALIDPOINTER;
  std::u16string n(name);
  if (n.empty() || n.size() > STG_NAME_MAX) return STG_E_INVALIDNAME;
  for (char16_t c : n)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
  *out = std::move(n);
  return S_OK;
}

// Gives the first match or null. createElement and RenameElement look here before they add or
// change a name, which keeps siblings distinct under sameName.
NODE findChild(const NODE& parent, const std::u16string& name) {
  for (auto& c : parent->children)
    if (sameName(c->name, name)) return c;
  return nullptr;
}

// ---- the compound-file image

bool readTree(GsfInfile* dir, const NODE& into, int depth) {
  // The root is depth 0, so a storage nested 65 levels down makes the whole read fail. copyTree
  // has the same limit.
  if (depth > 64) return false;
  const GSF_T& g = gsf();
  int n = g.gsf_infile_num_children(dir);
  // A child joins `into` once it was read completely. A failure leaves the tree half filled, and
  // parseImage then discards it.
  for (int i = 0; i < n; ++i) {
    GsfInput* child = g.gsf_infile_child_by_index(dir, i);
    if (!child) return false;
    auto node = std::make_shared<STG_NODE_T>();
    const char* name = g.gsf_input_name(child);
    node->name = oleFromUtf8(name ? name : "");
    bool ok = true;
    // The type alone does not tell a storage from a stream, as an infile can answer -1 to say it
    // cannot have children. An empty storage answers 0 and so stays a storage.
    if (isInfile(child) && g.gsf_infile_num_children(as<GsfInfile>(child)) >= 0) {
      node->storage = true;
      guint8 id[16];
      if (isMsoleInfile(child) && g.gsf_infile_msole_get_class_id(as<GsfInfileMSOle>(child), id))
        std::memcpy(&node->clsid, id, 16);
      ok = readTree(as<GsfInfile>(child), node, depth + 1);
    } else {
      gsf_off_t size = g.gsf_input_size(child);
      // One stream of an impossible size refuses the whole image instead of being left out.
      if (size < 0 || gsf_off_t(size) > gsf_off_t(STG_IMAGE_MAX)) ok = false;
      else {
        node->data.resize(size_t(size));
        // An empty stream is not read, because the data pointer of its empty vector may be null.
        if (size && !g.gsf_input_read(child, size_t(size), node->data.data())) ok = false;
      }
    }
    // The reference got from child_by_index is ours and is given back before the result is looked
    // at, so a failed child is released too.
    g.g_object_unref(child);
    if (!ok) return false;
    into->children.push_back(node);
  }
  return true;
}

// libgsf builds its view of the directory by recursion over the entries
// links, and drops without a word an entry it finds damaged together with
// every entry reached through it. So the directory is walked here first:
// a link that reaches an entry twice, a path deeper than the parse's stack
// allows (its time also grows with the square of a storage's elements) or
// streams claiming more bytes than the file has refuses the file;
// otherwise the answer is the number of streams and storages below the
// root, which the tree libgsf gives must match.
constexpr uint32_t DIR_DEPTH_MAX = 16384;
// At that rate the 16384 levels let through by DIR_DEPTH_MAX need about 4 MB, a quarter of this
// stack. Raising the depth means checking this number as well.
constexpr size_t PARSE_STACK = 16u << 20;  // libgsf takes about 250 bytes a level

// Returns -1 to refuse. It works in three steps: collect the sectors that hold the allocation
// table, follow the table along the directory's chain, then walk the entries from the root by
// their links.
long long directoryEntries(const std::vector<uint8_t>& img) {
  const size_t size = img.size();
  // The test subtracts instead of adding, so a large `at` cannot wrap. On failure *v keeps its
  // value, which is why callers preset it.
  auto u32 = [&](size_t at, uint32_t* v) {
    if (at > size || size - at < 4) return false;
    std::memcpy(v, &img[at], 4);
    return true;
  };
  if (size < 512) return -1;
  const unsigned shift = unsigned(img[0x1E] | img[0x1F] << 8);
  // A shift below 7 would make a sector smaller than a 128-byte entry, and perDir, used as a
  // divisor below, would be 0. A shift of 9 gives 512-byte sectors with 128 table links or 4
  // entries each.
  if (shift < 7 || shift > 16) return -1;
  const size_t sector = size_t(1) << shift, perSector = sector / 4;
  const uint64_t sectors = size / sector;  // with the header's, an upper bound
  // Sector 0 follows the header's own sector: with a shift of 9 it starts at 512 and sector 3 at
  // 2048. The sum is done in 64 bits, as a sector number near 2^32 would wrap in 32.
  auto offset = [&](uint32_t s) { return (uint64_t(s) + 1) << shift; };
  // The sectors holding the allocation table: 109 in the header, then a chain.
  uint32_t fatCount = 0, difat = 0, difatCount = 0, dirStart = 0;
  u32(0x2C, &fatCount);
  u32(0x30, &dirStart);
  u32(0x44, &difat);
  u32(0x48, &difatCount);
  // A table cannot have more sectors than the file; this also bounds the size of `fat`.
  if (fatCount > sectors) return -1;
  std::vector<uint32_t> fat;
  // The last of the 109 numbers ends at byte 512 exactly, within the header whose presence was
  // checked above.
  for (uint32_t i = 0; i < 109 && fat.size() < fatCount; ++i) {
    uint32_t v = 0xFFFFFFFFu;
    u32(0x4C + i * 4, &v);
    fat.push_back(v);
  }
  // Each further sector holds table sector numbers and, in its last four bytes, the number of the
  // next one: 127 and a link for 512 bytes. Values from 0xFFFFFFFA up are marks, not sectors, and
  // end the chain; `steps` ends one that runs in a circle.
  for (uint64_t steps = 0; fat.size() < fatCount && difat < 0xFFFFFFFAu; ++steps) {
    if (steps > sectors || offset(difat) + sector > size) return -1;
    size_t at = size_t(offset(difat));
    for (size_t k = 0; k + 1 < perSector && fat.size() < fatCount; ++k) {
      uint32_t v = 0xFFFFFFFFu;
      u32(at + k * 4, &v);
      fat.push_back(v);
    }
    u32(at + (perSector - 1) * 4, &difat);
  }
  // Looks up the link that follows sector `s`. With 128 links a sector, sector 300 is link 44 of
  // the table's sector 2. It fails when that part of the table is unknown or lies outside the
  // image, as it does for an unused mark in `fat`.
  auto next = [&](uint32_t s, uint32_t* out) {
    if (s / perSector >= fat.size()) return false;
    uint64_t at = offset(fat[s / perSector]) + (s % perSector) * 4;
    return at < size && u32(size_t(at), out);
  };
  // The directory's sectors, then its entries.
  std::vector<uint32_t> dir;
  // The size test ends a circular chain. Each sector is checked to lie wholly in the image before
  // it is added, so the entries can be read below without another bounds check.
  for (uint32_t s = dirStart; s < 0xFFFFFFFAu;) {
    if (dir.size() > sectors || offset(s) + sector > size) return -1;
    dir.push_back(s);
    if (!next(s, &s)) return -1;
  }
  const uint64_t perDir = sector / 128, entries = dir.size() * perDir;
  if (entries == 0) return -1;
  // With 4 entries a sector, entry 6 lies 256 bytes into the second sector of the directory.
  auto entry = [&](uint32_t i) { return size_t(offset(dir[i / perDir]) + (i % perDir) * 128); };
  std::vector<bool> seen(size_t(entries), false);
  // An explicit stack, so that a deep directory costs heap and not the calling thread's stack.
  // Entry 0 is the root.
  std::vector<std::pair<uint32_t, uint32_t>> todo{{0, 0}};  // entry, depth
  long long found = 0;
  uint64_t claimed = 0;  // the streams' bytes lie in distinct sectors
  while (!todo.empty()) {
    auto [i, depth] = todo.back();
    todo.pop_back();
    // A second visit means a loop or an entry with two parents. Depth grows with sibling links as
    // well as child links, because the library's recursion follows both.
    if (seen[i] || depth > DIR_DEPTH_MAX) return -1;
    seen[i] = true;
    size_t at = entry(i);
    uint8_t type = img[at + 0x42];
    uint32_t streamSize = 0;
    u32(at + 0x78, &streamSize);
    // The sum is tested, not each stream alone: in a file of 10000 bytes two streams of 6000 each
    // would pass singly, but 12000 refuses the file.
    if (type == 2 && (claimed += streamSize) > size) return -1;
    // Type 1 is a storage and type 2 a stream. Entries of other types are not counted, though
    // their links are still followed.
    if (i != 0 && (type == 1 || type == 2)) ++found;
    // The left sibling, the right sibling and the first child. The mark for no link, 0xFFFFFFFF,
    // is above any entry number and drops out in the comparison with `entries`.
    for (size_t link : {0x44, 0x48, 0x4C}) {
      uint32_t to = 0xFFFFFFFFu;
      u32(at + link, &to);
      if (to < entries) todo.emplace_back(to, depth + 1);
    }
  }
  return found;
}

// Leaves out `n` itself, as directoryEntries leaves out the root. A root with one stream and one
// storage of two streams gives 1 + (1 + 2) = 4.
long long treeEntries(const NODE& n) {
  long long count = 0;
  for (auto& c : n->children) count += 1 + (c->storage ? treeEntries(c) : 0);
  return count;
}

// Carries the input and the result through the one pointer a thread gets. It lives on parseImage's
// stack, which is sound because parseImage joins the thread before it returns.
struct PARSE_T {
  const std::vector<uint8_t>* image;
  NODE root;
  bool ok = false;
};

// The thread's body. The outcome is left in `*p`, and each early return leaves `ok` false and
// `root` null.
void* parseOnStack(void* arg) {
  auto* p = static_cast<PARSE_T*>(arg);
  const auto& image = *p->image;
  const GSF_T& g = gsf();
  // FALSE leaves the buffer ours: the library reads straight from the vector, which has to outlive
  // `in` and `ole`.
  GsfInput* in = g.gsf_input_memory_new(image.data(), gsf_off_t(image.size()), FALSE);
  if (!in) return nullptr;
  GError* err = nullptr;
  GsfInfile* ole = g.gsf_infile_msole_new(in, &err);
  // The infile holds its own reference to its input, so ours can go at once, whether the open
  // worked or not.
  g.g_object_unref(in);
  if (err) g.g_error_free(err);
  if (!ole) return nullptr;
  auto root = std::make_shared<STG_NODE_T>();
  root->storage = true;
  guint8 id[16];
  if (g.gsf_infile_msole_get_class_id(as<GsfInfileMSOle>(ole), id)) std::memcpy(&root->clsid, id, 16);
  // An exception that left a thread's start function would end the process, so running out of
  // memory is turned into a failed parse here.
  try {
    p->ok = readTree(ole, root, 0);
  } catch (const std::bad_alloc&) {
    p->ok = false;
  }
  g.g_object_unref(ole);
  p->root = std::move(root);
  return nullptr;
}

// Parses an image; STG_E_FILEALREADYEXISTS when it is not a compound file.
HRESULT parseImage(const std::vector<uint8_t>& image, NODE* out) {
  if (image.size() < 512) return STG_E_FILEALREADYEXISTS;  // not even a header
  // Comes before the first use of gsf(), so a file that is plainly not a compound file is refused
  // without loading the library.
  long long want = directoryEntries(image);
  if (want < 0) return STG_E_FILEALREADYEXISTS;
  if (!gsf().ok) return E_FAIL;
  // libgsf reads on a stack of its own, large enough for the deepest
  // directory let through above whatever thread asks.
  PARSE_T parse{&image, nullptr, false};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) return E_OUTOFMEMORY;
  pthread_attr_setstacksize(&attr, PARSE_STACK);
  int rc = pthread_create(&thread, &attr, parseOnStack, &parse);
  pthread_attr_destroy(&attr);
  if (rc != 0) return E_OUTOFMEMORY;
  pthread_join(thread, nullptr);
  // Fewer elements than the directory has means that some were dropped; accepting such a tree
  // would lose them for good at the next save. `ok` is tested first because the root is null when
  // the parse gave up early.
  if (!parse.ok || treeEntries(parse.root) != want) return STG_E_FILEALREADYEXISTS;
  *out = parse.root;
  return S_OK;
}

// Writes children in list order, depth first, and stops at the first failure; the caller then
// throws the unfinished image away.
bool writeTree(GsfOutfile* dir, const NODE& from) {
  const GSF_T& g = gsf();
  for (auto& c : from->children) {
    std::string name = oleToUtf8(c->name.c_str());
    GsfOutput* child = g.gsf_outfile_new_child(dir, name.c_str(), c->storage);
    if (!child) return false;
    bool ok = true;
    if (c->storage) {
      g.gsf_outfile_msole_set_class_id(as<GsfOutfileMSOle>(child), reinterpret_cast<const guint8*>(&c->clsid));
      ok = writeTree(as<GsfOutfile>(child), c);
    } else if (!c->data.empty()) {
      // An empty stream skips the write but was already made as a child, so it still appears in
      // the file.
      ok = g.gsf_output_write(child, c->data.size(), c->data.data());
    }
    // The close stands first in the expression so that it also runs after a failed write. By then
    // the children of a storage are closed.
    ok = g.gsf_output_close(child) && ok;
    g.g_object_unref(child);
    if (!ok) return false;
  }
  return true;
}

// Builds the complete image in memory. `out` is assigned on success alone, so a failure leaves it
// as it was.
HRESULT buildImage(const NODE& root, std::vector<uint8_t>* out) {
  const GSF_T& g = gsf();
  if (!g.ok) return E_FAIL;
  GsfOutput* mem = g.gsf_output_memory_new();
  GsfOutfile* ole = g.gsf_outfile_msole_new(mem);
  if (!ole) {
    g.g_object_unref(mem);
    return E_OUTOFMEMORY;
  }
  g.gsf_outfile_msole_set_class_id(as<GsfOutfileMSOle>(ole), reinterpret_cast<const guint8*>(&root->clsid));
  bool ok = writeTree(ole, root);
  // The image is complete only after this close, which writes the compound file's tables and
  // directory; the bytes are fetched afterwards for that reason.
  ok = g.gsf_output_close(as<GsfOutput>(ole)) && ok;
  g.g_object_unref(ole);
  if (ok) {
    // These bytes belong to `mem`, so they are copied before its reference is dropped.
    const guint8* bytes = g.gsf_output_memory_get_bytes(as<GsfOutputMemory>(mem));
    gsf_off_t size = g.gsf_output_size(mem);
    out->assign(bytes, bytes + size);
  }
  g.g_object_unref(mem);
  return ok ? S_OK : STG_E_WRITEFAULT;
}

// Reads in pieces of 64 KB and tests the limit before each piece is added, so an oversized file is
// given up without being held whole.
HRESULT readFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out->size() + n > STG_IMAGE_MAX) {
      std::fclose(f);
      return STG_E_READFAULT;
    }
    try {
      out->insert(out->end(), buf, buf + n);
    } catch (const std::bad_alloc&) {
      std::fclose(f);
      return STG_E_INSUFFICIENTMEMORY;
    }
  }
  // fread answers 0 both at the end and on an error, and ferror tells them apart. It has to be
  // asked before fclose.
  bool bad = std::ferror(f);
  std::fclose(f);
  return bad ? STG_E_READFAULT : S_OK;
}

// Replaces the file's bytes by way of a new file of a unique name beside it
// renamed over it, so that a failed write leaves the old contents.
HRESULT writeFile(const std::string& path, const std::vector<uint8_t>& image) {
  // The new file has to be in the same directory, since rename does not work across file systems.
  // mkstemp needs a writable string with a terminating zero and replaces the six X in place.
  std::vector<char> tmp(path.begin(), path.end());
  for (char c : std::string(".XXXXXX")) tmp.push_back(c);
  tmp.push_back(0);
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return STG_E_ACCESSDENIED;
  // mkstemp makes the file readable and writable by its owner alone, so the permissions have to be
  // set either way.
  struct stat old;
  if (::stat(path.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);  // the file keeps its permissions
  } else {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    mode_t mask = ::umask(0);  // a new file gets those of any new file
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  bool ok = true;
  // write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted call is
  // repeated, and a result of 0 counts as a failure so that the loop cannot spin.
  for (size_t done = 0; ok && done < image.size();) {
    ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // close can report a write error that was held back until then. It stands first so that the
  // descriptor is closed after a failure too.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.data(), path.c_str()) != 0) {
    ::unlink(tmp.data());
    return STG_E_WRITEFAULT;
  }
  return S_OK;
}

// Takes the size from Stat and reads once; a shorter read shortens the result. An empty array
// succeeds with an empty image, which parseImage then refuses.
HRESULT readBytes(ILockBytes* bytes, std::vector<uint8_t>* out) {
  STATSTG st;
  HRESULT hr = bytes->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  if (st.cbSize > STG_IMAGE_MAX) return STG_E_READFAULT;
  try {
    out->assign(size_t(st.cbSize), 0);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  ULONG got = 0;
  if (!out->empty()) {
    hr = bytes->ReadAt(0, out->data(), ULONG(out->size()), &got);
    if (FAILED(hr)) return hr;
    out->resize(got);
  }
  return S_OK;
}

// The image is built before the target is touched, so a failed build leaves the old contents
// alone.
HRESULT saveImage(STG_DOC_T& doc) {
  std::vector<uint8_t> image;
  HRESULT hr = buildImage(doc.root, &image);
  if (FAILED(hr)) return hr;
  if (doc.bytes) {
    // Sets the size first, so that a shorter image does not leave the tail of a longer one behind
    // it.
    hr = doc.bytes->SetSize(image.size());
    if (FAILED(hr)) return hr;
    ULONG put = 0;
    hr = doc.bytes->WriteAt(0, image.data(), ULONG(image.size()), &put);
    if (SUCCEEDED(hr) && put != image.size()) hr = STG_E_WRITEFAULT;
    if (SUCCEEDED(hr)) hr = doc.bytes->Flush();
    return hr;
  }
  return writeFile(doc.path, image);
}

// Also run from the last release, where nothing may be thrown.
HRESULT saveDoc(STG_DOC_T& doc) {
  // Nothing to write counts as success, so callers need not ask whether the document is writable.
  if (!doc.writable) return S_OK;
  try {
    return saveImage(doc);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

void docFinish(STG_DOC_T* doc) {
  // The array may outlive the document, so the function set by openRoot is taken off it.
  if (doc->bytes && doc->writable) oleLockBytesOnRead(doc->bytes.get(), nullptr);
  if (!doc->opened) return;  // its open failed: nothing to keep
  // A file about to be removed is not worth writing. The result of the save is dropped, as a
  // release has nobody to tell; a caller who needs to know about errors calls Commit on the root
  // first.
  if (!doc->removeAtEnd) saveDoc(*doc);
  if (!doc->path.empty()) {
    dropFile(doc->path, doc->mode);
    if (doc->removeAtEnd) ::unlink(doc->path.c_str());
  }
}

// The zeroing leaves the times at 0 and the name null unless it is asked for. The name is a task
// memory string that the receiver has to free.
void fillStat(STATSTG* st, const STG_NODE_T& n, const std::u16string& name, DWORD mode, DWORD flags) {
  std::memset(st, 0, sizeof *st);
  st->type = n.storage ? STGTY_STORAGE : STGTY_STREAM;
  st->cbSize = n.storage ? 0 : n.data.size();
  st->grfMode = mode;
  st->clsid = n.clsid;
  st->grfStateBits = n.stateBits;
  if (!(flags & STATFLAG_NONAME)) st->pwcsName = oleTaskString(name);
}

// ---- streams of a storage

class NodeStream final : public ComObject<NodeStream, IStream> {
 public:
  // `doc_` keeps the document from being finished while this stream is held, even after the root
  // was released; `node_` keeps the bytes even when the element is destroyed.
  NodeStream(DOC doc, NODE node, DWORD mode) : doc_(std::move(doc)), node_(std::move(node)), mode_(mode) {
    ++node_->opened;
  }
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (accessOf(mode_) == STGM_WRITE) return STG_E_ACCESSDENIED;
    auto& d = node_->data;
    // Reading at or past the end is no error. With 10 bytes and position 8, a read of 5 gives 2
    // and the next one gives 0, both with S_OK.
    ULONG n = pos_ >= d.size() ? 0 : ULONG(std::min<ULARGE_INTEGER_T>(count, d.size() - pos_));
    if (n) std::memcpy(buffer, d.data() + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (!writes(mode_)) return STG_E_ACCESSDENIED;
    if (!count) return S_OK;
    ULARGE_INTEGER_T end = pos_ + count;
    if (end > STG_IMAGE_MAX) return STG_E_MEDIUMFULL;
    auto& d = node_->data;
    try {
      // Grows the stream but does not shrink it. Writing 3 bytes at position 10 of a 4-byte stream
      // makes it 13 long, with zeros in bytes 4 to 9.
      if (d.size() < end) d.resize(size_t(end));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    std::memcpy(d.data() + pos_, buffer, count);
    pos_ = end;
    if (written) *written = count;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER_T move, DWORD origin, ULARGE_INTEGER_T* position) override {
    return oleSeek(&pos_, node_->data.size(), move, origin, position);
  }
  // The position stays where it is, here and in clones. It may then lie past the end, which Read
  // answers with 0 bytes and Write by filling the gap.
  HRESULT SetSize(ULARGE_INTEGER_T size) override {
    if (!writes(mode_)) return STG_E_ACCESSDENIED;
    if (size > STG_IMAGE_MAX) return STG_E_MEDIUMFULL;
    try {
      node_->data.resize(size_t(size));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }
  HRESULT CopyTo(IStream* to, ULARGE_INTEGER_T count, ULARGE_INTEGER_T* read, ULARGE_INTEGER_T* written) override {
    return oleStreamCopy(this, to, count, read, written);
  }
  // Writes are already in the shared tree, so there is nothing to pass on. Bringing them to the
  // file is the work of Commit on the root storage.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER_T, ULARGE_INTEGER_T, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER_T, ULARGE_INTEGER_T, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    fillStat(stat, *node_, node_->name, mode_, flags);
    return S_OK;
  }
  // The clone shares the bytes but has a position of its own, which starts at the current one.
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    auto* c = new NodeStream(doc_, node_, mode_);
    c->pos_ = pos_;
    *out = c;
    return S_OK;
  }

 private:
  friend class ComObject<NodeStream, IStream>;
  ~NodeStream() { --node_->opened; }
  DOC doc_;
  NODE node_;
  DWORD mode_;
  ULARGE_INTEGER_T pos_ = 0;
};

// Walks a list taken when EnumElements was called, so elements added, removed or renamed later do
// not disturb it. The names are those of that moment, while sizes and class ids are read from the
// elements as Next reaches them.
class StatEnum final : public ComObject<StatEnum, IEnumSTATSTG> {
 public:
  explicit StatEnum(std::vector<std::pair<NODE, std::u16string>> items) : items_(std::move(items)) {}
  // S_FALSE says that fewer were given than asked for. With 3 elements, Next(2) gives 2 and S_OK,
  // then 1 and S_FALSE.
  HRESULT Next(ULONG count, STATSTG* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out) return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    while (n < count && at_ < items_.size()) {
      fillStat(&out[n], *items_[at_].first, items_[at_].second, 0, STATFLAG_DEFAULT);
      ++n, ++at_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // `at_` does not pass the end of the list, so this subtraction cannot wrap.
    size_t left = items_.size() - at_;
    at_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    auto* c = new StatEnum(items_);
    c->at_ = at_;
    *out = c;
    return S_OK;
  }

 private:
  friend class ComObject<StatEnum, IEnumSTATSTG>;
  ~StatEnum() = default;
  std::vector<std::pair<NODE, std::u16string>> items_;
  size_t at_ = 0;
};

// The list ends with a null pointer, and a null list excludes nothing.
bool excluded(LPOLESTR* names, const std::u16string& name) {
  if (!names) return false;
  for (LPOLESTR* p = names; *p; ++p)
    if (sameName(*p, name)) return true;
  return false;
}

// Changes go straight into the shared tree, so Revert has nothing to undo. createElement and
// openElement do the checks and the work on the tree for the four methods that create or open, and
// these wrap the node in an object that shares the document.
class NodeStorage final : public ComObject<NodeStorage, IStorage> {
 public:
  NodeStorage(DOC doc, NODE node, DWORD mode, bool root)
      : doc_(std::move(doc)), node_(std::move(node)), mode_(mode), root_(root) {
    ++node_->opened;
  }

  HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    NODE n;
    HRESULT hr = createElement(name, mode, false, &n);
    if (FAILED(hr)) return hr;
    *out = new NodeStream(doc_, n, mode);
    return S_OK;
  }
  HRESULT OpenStream(LPCOLESTR name, void*, DWORD mode, DWORD, IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    NODE n;
    HRESULT hr = openElement(name, mode, false, &n);
    if (FAILED(hr)) return hr;
    *out = new NodeStream(doc_, n, mode);
    return S_OK;
  }
  HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStorage** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    NODE n;
    HRESULT hr = createElement(name, mode, true, &n);
    if (FAILED(hr)) return hr;
    *out = new NodeStorage(doc_, n, mode, false);
    return S_OK;
  }
  HRESULT OpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, LPOLESTR*, DWORD, IStorage** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (priority) return STG_E_INVALIDPARAMETER;
    NODE n;
    HRESULT hr = openElement(name, mode, true, &n);
    if (FAILED(hr)) return hr;
    *out = new NodeStorage(doc_, n, mode, false);
    return S_OK;
  }
  // Merges into the target: elements there with the same name are replaced and others stay. The
  // exclusions hold for the top level alone, as copyElement passes none on to deeper levels.
  HRESULT CopyTo(DWORD excludeCount, const IID* excludeIids, LPOLESTR* excludeNames, IStorage* to) override {
    if (!to) return STG_E_INVALIDPOINTER;
    if (to == static_cast<IStorage*>(this)) return STG_E_ACCESSDENIED;
    bool skipStorages = false, skipStreams = false;
    for (DWORD i = 0; excludeIids && i < excludeCount; ++i) {
      if (excludeIids[i] == IStorage::IID_) skipStorages = true;
      if (excludeIids[i] == IStream::IID_) skipStreams = true;
    }
    if (!skipStorages) to->SetClass(node_->clsid);
    return copyTree(node_, to, skipStorages, skipStreams, excludeNames, 0);
  }
  HRESULT MoveElementTo(LPCOLESTR name, IStorage* to, LPCOLESTR newName, DWORD flags) override {
    std::u16string n, nn;
    HRESULT hr = checkName(name, &n);
    if (FAILED(hr)) return hr;
    if (!to) return STG_E_INVALIDPOINTER;
    if ((hr = checkName(newName, &nn)) != S_OK) return hr;
    NODE e = findChild(node_, n);
    if (!e) return STG_E_FILENOTFOUND;
    // 0 moves and 1 copies, as STGMOVE_MOVE and STGMOVE_COPY.
    if (flags > 1) return STG_E_INVALIDFLAG;
    if (flags == 0 && !writes(mode_)) return STG_E_ACCESSDENIED;
    hr = copyElement(e, nn, to, 0);
    if (FAILED(hr)) return hr;
    // The source is destroyed after the copy succeeded, so a failed move leaves it in place.
    return flags == 0 ? DestroyElement(name) : S_OK;
  }
  HRESULT Commit(DWORD flags) override {
    if (flags > 0xF) return STG_E_INVALIDFLAG;
    // A sub-storage has nothing of its own to write: its changes are in the shared tree and go out
    // when the root is saved.
    if (!root_ || !writes(mode_)) return S_OK;
    return saveDoc(*doc_);
  }
  HRESULT Revert() override { return S_OK; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::vector<std::pair<NODE, std::u16string>> items;
    for (auto& c : node_->children) items.emplace_back(c, c->name);
    *out = new StatEnum(std::move(items));
    return S_OK;
  }
  HRESULT DestroyElement(LPCOLESTR name) override {
    std::u16string n;
    HRESULT hr = checkName(name, &n);
    if (FAILED(hr)) return hr;
    if (!writes(mode_)) return STG_E_ACCESSDENIED;
    auto& v = node_->children;
    auto it = std::find_if(v.begin(), v.end(), [&](const NODE& c) { return sameName(c->name, n); });
    if (it == v.end()) return STG_E_FILENOTFOUND;
    // Takes the element, with all below it, out of the tree. Objects still open on it go on
    // working, but what they write no longer reaches the file.
    v.erase(it);
    return S_OK;
  }
  HRESULT RenameElement(LPCOLESTR oldName, LPCOLESTR newName) override {
    std::u16string o, nn;
    HRESULT hr = checkName(oldName, &o);
    if (FAILED(hr)) return hr;
    if ((hr = checkName(newName, &nn)) != S_OK) return hr;
    if (!writes(mode_)) return STG_E_ACCESSDENIED;
    NODE e = findChild(node_, o);
    if (!e) return STG_E_FILENOTFOUND;
    NODE other = findChild(node_, nn);
    // Finding the element itself is allowed, so that "data" can be renamed to "Data".
    if (other && other != e) return STG_E_FILEALREADYEXISTS;
    e->name = nn;
    return S_OK;
  }
  HRESULT SetElementTimes(LPCOLESTR, const FILETIME*, const FILETIME*, const FILETIME*) override { return S_OK; }
  HRESULT SetClass(REFCLSID clsid) override {
    if (!writes(mode_)) return STG_E_ACCESSDENIED;
    node_->clsid = clsid;
    return S_OK;
  }
  HRESULT SetStateBits(DWORD bits, DWORD mask) override {
    if (!writes(mode_)) return STG_E_ACCESSDENIED;
    // Only bits in the mask change: state 0xC with mask 0x6 and bits 0x2 becomes 0xA.
    node_->stateBits = (node_->stateBits & ~mask) | (bits & mask);
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    fillStat(stat, *node_, root_ ? doc_->displayName : node_->name, mode_, flags);
    return S_OK;
  }

 private:
  friend class ComObject<NodeStorage, IStorage>;
  ~NodeStorage() { --node_->opened; }

  // Elements inside a storage are opened for this object alone.
  HRESULT elementMode(DWORD mode) const {
    HRESULT hr = checkMode(mode);
    if (FAILED(hr)) return hr;
    // A mode without share bits is refused as well; the caller has to pass STGM_SHARE_EXCLUSIVE.
    if (shareOf(mode) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
    if (writes(mode) && !writes(mode_)) return STG_E_ACCESSDENIED;
    return S_OK;
  }
  // Replaces an element of the same name, of either kind, when STGM_CREATE is given and no object
  // is open on it. The new element goes to the end of the list.
  HRESULT createElement(LPCOLESTR name, DWORD mode, bool storage, NODE* out) {
    std::u16string n;
    HRESULT hr = checkName(name, &n);
    if (FAILED(hr)) return hr;
    if ((hr = elementMode(mode)) != S_OK) return hr;
    if (!writes(mode_) || !writes(mode)) return STG_E_ACCESSDENIED;
    NODE e = findChild(node_, n);
    if (e) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      if (e->opened) return STG_E_ACCESSDENIED;
      // The result needs no look: the name, the write access and the element's presence were all
      // checked above.
      DestroyElement(name);
    }
    e = std::make_shared<STG_NODE_T>();
    e->storage = storage;
    e->name = n;
    node_->children.push_back(e);
    *out = e;
    return S_OK;
  }
  HRESULT openElement(LPCOLESTR name, DWORD mode, bool storage, NODE* out) {
    std::u16string n;
    HRESULT hr = checkName(name, &n);
    if (FAILED(hr)) return hr;
    if ((hr = elementMode(mode)) != S_OK) return hr;
    if (mode & (STGM_CREATE | STGM_DELETEONRELEASE)) return STG_E_INVALIDFLAG;
    NODE e = findChild(node_, n);
    // A stream asked for as a storage, or the reverse, is reported as not found.
    if (!e || e->storage != storage) return STG_E_FILENOTFOUND;
    if (e->opened) return STG_E_ACCESSDENIED;
    *out = e;
    return S_OK;
  }
  // Works through the target's interface and not its nodes, so the target can be another
  // implementation of IStorage.
  static HRESULT copyElement(const NODE& e, const std::u16string& name, IStorage* to, int depth) {
    const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    if (!e->storage) {
      ComRef<IStream> s;
      HRESULT hr = to->CreateStream(name.c_str(), mode, 0, 0, s.put());
      if (FAILED(hr)) return hr;
      ULONG put = 0;
      hr = s->Write(e->data.data(), ULONG(e->data.size()), &put);
      return FAILED(hr) ? hr : S_OK;
    }
    ComRef<IStorage> sub;
    HRESULT hr = to->CreateStorage(name.c_str(), mode, 0, 0, sub.put());
    if (FAILED(hr)) return hr;
    sub->SetClass(e->clsid);
    // The full mask replaces the target's state bits with the source's instead of mixing them.
    sub->SetStateBits(e->stateBits, ~0u);
    return copyTree(e, sub.get(), false, false, nullptr, depth + 1);
  }
  static HRESULT copyTree(const NODE& from, IStorage* to, bool skipStorages, bool skipStreams, LPOLESTR* names,
                          int depth) {
    // Also ends a copy whose target lies inside its source, which would otherwise go on copying
    // its own output.
    if (depth > 64) return STG_E_INVALIDPARAMETER;
    auto children = from->children;  // the target may be inside the source
    for (auto& c : children) {
      if ((c->storage && skipStorages) || (!c->storage && skipStreams) || excluded(names, c->name)) continue;
      HRESULT hr = copyElement(c, c->name, to, depth);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  DOC doc_;
  NODE node_;
  DWORD mode_;
  bool root_;
};

HRESULT hostName(LPCOLESTR name, std::string* out) {
  // A null name becomes an empty string here and so gives STG_E_PATHNOTFOUND.
  std::string n = oleToUtf8(name);
  char host[PLAT_PATH_MAX];
  if (n.empty() || platMapName(n.c_str(), host, sizeof host) != 0) return STG_E_PATHNOTFOUND;
  *out = host;
  return S_OK;
}

HRESULT openRoot(const DOC& doc, IStorage** out) {
  // From here on docFinish takes over saving, releasing and removing.
  doc->opened = true;
  // As in direct mode (a transacted storage behaves as one), the bytes of
  // an array on global memory are up to date for whoever reads them while
  // the storage is open.
  if (doc->bytes && doc->writable) {
    // A shared pointer would close a circle, the document holding the array and the array the
    // document, and neither would be released.
    std::weak_ptr<STG_DOC_T> weak = doc;
    oleLockBytesOnRead(doc->bytes.get(), [weak] {
      if (auto d = weak.lock()) saveDoc(*d);
    });
  }
  *out = new NodeStorage(doc, doc->root, doc->mode, true);
  return S_OK;
}

}  // namespace

std::string oleToUtf8(LPCOLESTR text) {
  std::string out;
  if (!text) return out;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t c = *p;
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Looking at p[1]
    // stays inside the string because at least the terminating zero follows. A lone surrogate is
    // written as three bytes, which oleFromUtf8 turns back into the same unit.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (*++p - 0xDC00);
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    else if (c < 0x10000) out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    else
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F)),
          out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// `text` must not be null. Malformed input does not fail: a sequence cut short gives whatever
// value its bytes made up to there.
std::u16string oleFromUtf8(const char* text) {
  std::u16string out;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the value bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or three
    // bytes to follow.
    if (more) c &= 0x3F >> more;
    // Stops at a byte that does not continue the sequence. The terminating zero is such a byte, so
    // a cut-off string is not read past its end.
    for (; more && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
    // 0x1F600 splits into D800 + 0x3D and DC00 + 0x200. The low half needs no subtraction, as
    // 0x10000 has no bits among the lowest ten.
    if (c >= 0x10000) out += char16_t(0xD800 + ((c - 0x10000) >> 10)), out += char16_t(0xDC00 + (c & 0x3FF));
    else out += char16_t(c);
  }
  return out;
}

LPOLESTR oleTaskString(const std::u16string& text) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!p) return nullptr;
  std::memcpy(p, text.data(), text.size() * sizeof(OLECHAR));
  p[text.size()] = 0;
  return p;
}

// Without a name the storage lives in a temporary file that is removed at the end whatever the
// mode says.
HRESULT StgCreateDocfile(LPCOLESTR name, DWORD mode, DWORD, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  HRESULT hr = checkMode(mode);
  if (FAILED(hr)) return hr;
  if (!writes(mode)) return STG_E_INVALIDFLAG;
  auto doc = newDoc();
  doc->root = std::make_shared<STG_NODE_T>();
  doc->root->storage = true;
  doc->writable = true;
  doc->mode = mode;
  if (!name) {
    const char* dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/vxstgXXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    // mkstemp creates the file, which reserves the name until saveDoc renames the first image over
    // it.
    int fd = ::mkstemp(buf.data());
    if (fd < 0) return STG_E_ACCESSDENIED;
    ::close(fd);
    doc->path = buf.data();
    doc->displayName = oleFromUtf8(buf.data());
    doc->removeAtEnd = true;
  } else {
    if ((hr = hostName(name, &doc->path)) != S_OK) return hr;
    doc->displayName = name;
    struct stat st;
    if (::stat(doc->path.c_str(), &st) == 0 && !(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    doc->removeAtEnd = (mode & STGM_DELETEONRELEASE) != 0;
  }
  // The file is held before the first save, so a sharing conflict leaves the existing file
  // untouched.
  if (!holdFile(doc->path, mode)) {
    if (!name) ::unlink(doc->path.c_str());
    return STG_E_SHAREVIOLATION;
  }
  hr = saveDoc(*doc);  // the file exists from now on, empty of elements
  if (FAILED(hr)) {
    // docFinish does nothing for a document that was not opened, so the hold and the temporary
    // file are undone here.
    dropFile(doc->path, mode);
    if (!name) ::unlink(doc->path.c_str());
    return hr;
  }
  return openRoot(doc, out);
}

HRESULT StgOpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, LPOLESTR*, DWORD, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!name) return STG_E_INVALIDNAME;
  if (priority) return STG_E_INVALIDPARAMETER;
  HRESULT hr = checkMode(mode);
  if (FAILED(hr)) return hr;
  if (mode & (STGM_CREATE | STGM_CONVERT)) return STG_E_INVALIDFLAG;
  auto doc = newDoc();
  if ((hr = hostName(name, &doc->path)) != S_OK) return hr;
  doc->displayName = name;
  doc->mode = mode;
  doc->writable = writes(mode);
  doc->removeAtEnd = (mode & STGM_DELETEONRELEASE) != 0;
  std::vector<uint8_t> image;
  if ((hr = readFile(doc->path, &image)) != S_OK) return hr;
  if ((hr = parseImage(image, &doc->root)) != S_OK) return hr;
  // The last step that can fail, so no error path above it has a hold to give back.
  if (!holdFile(doc->path, mode)) return STG_E_SHAREVIOLATION;
  return openRoot(doc, out);
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!bytes) return STG_E_INVALIDPOINTER;
  HRESULT hr = checkMode(mode);
  if (FAILED(hr)) return hr;
  if (!writes(mode)) return STG_E_INVALIDFLAG;
  auto doc = newDoc();
  doc->root = std::make_shared<STG_NODE_T>();
  doc->root->storage = true;
  doc->bytes = ComRef<ILockBytes>::Share(bytes);
  doc->writable = true;
  doc->mode = mode;
  if (!(mode & STGM_CREATE)) {
    std::vector<uint8_t> image;
    // An array that already has bytes is kept: the document was not opened, so its end writes
    // nothing to it.
    if (SUCCEEDED(readBytes(bytes, &image)) && !image.empty()) return STG_E_FILEALREADYEXISTS;
  }
  // An empty compound file is in the array from the start, before the caller gets the storage.
  if ((hr = saveDoc(*doc)) != S_OK) return hr;
  return openRoot(doc, out);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage* priority, DWORD mode, LPOLESTR*, DWORD,
                                   IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!bytes) return STG_E_INVALIDPOINTER;
  if (priority) return STG_E_INVALIDPARAMETER;
  HRESULT hr = checkMode(mode);
  if (FAILED(hr)) return hr;
  if (mode & (STGM_CREATE | STGM_CONVERT)) return STG_E_INVALIDFLAG;
  auto doc = newDoc();
  doc->bytes = ComRef<ILockBytes>::Share(bytes);
  doc->mode = mode;
  // Without write access nothing is saved, and openRoot sets no update function on the array.
  doc->writable = writes(mode);
  std::vector<uint8_t> image;
  if ((hr = readBytes(bytes, &image)) != S_OK) return hr;
  if ((hr = parseImage(image, &doc->root)) != S_OK) return hr;
  return openRoot(doc, out);
}

// Parses the whole file and not just its first bytes. S_FALSE stands for a parse that failed, and
// it passes SUCCEEDED, so callers have to compare with S_OK.
HRESULT StgIsStorageFile(LPCOLESTR name) {
  std::string path;
  HRESULT hr = hostName(name, &path);
  if (FAILED(hr)) return hr;
  std::vector<uint8_t> image;
  if ((hr = readFile(path, &image)) != S_OK) return hr;
  NODE root;
  return parseImage(image, &root) == S_OK ? S_OK : S_FALSE;
}

HRESULT StgIsStorageILockBytes(ILockBytes* bytes) {
  if (!bytes) return STG_E_INVALIDPOINTER;
  std::vector<uint8_t> image;
  HRESULT hr = readBytes(bytes, &image);
  if (FAILED(hr)) return hr;
  NODE root;
  return parseImage(image, &root) == S_OK ? S_OK : S_FALSE;
}
