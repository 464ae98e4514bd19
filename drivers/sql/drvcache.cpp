// The table definition cache (".cch"): where a table's file lies, when it is
// trusted, and its byte layout. Blocks are written and read field by field
// at their fixed offsets (zeros elsewhere), never as copies of the records
// in memory, so the file stays the same whatever the records hold besides.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "drvconfig_priv.h"
#include "drvsql.h"
#include "platform/fileio/platfile.h"
#include "platform/fileio/platfiletime.h"

namespace {
// The build's signature, blank-padded to the signature field.
const char* signatureText() {
  static char text[27];
  // The text is built on the first call and then kept. The format both pads to 26 characters and
  // cuts at 26, so the first byte is nonzero afterwards and serves as the mark that the text
  // exists. headerProcess writes and compares these same 26 bytes.
  if (!text[0]) {
    const char* s = drvBuild.cacheSignature ? drvBuild.cacheSignature : "RILLGATE ODBC VZ 4.1 Cache";
    std::snprintf(text, sizeof text, "%-26.26s", s);
  }
  return text;
}
// The sizes from HEADER_SIZE to FOREIGN_KEY_BLOCK are the file's layout, and a reader finds each
// block only by having passed over exactly the bytes before it. A changed size or offset therefore
// needs a new STRUCTURE_LEVEL, which headerProcess compares, or older files of the same build
// would be read at shifted positions.
enum : int32_t {
  SIGNATURE_LENGTH = 26,
  HEADER_SIZE = 40,
  STRUCTURE_LEVEL = 59,
  TABLE_BLOCK = 424,
  COLUMN_BLOCK = 144,
  HIDDEN_BLOCK = 20,
  INDEX_BLOCK = 68,
  SEGMENT_BLOCK = 28,
  FOREIGN_KEY_BLOCK = 16,
  READ_BUFFER = 65536,
  PATH_SIZE = 256,
};

// The state of one pass over the file, shared by all the process functions, which run the same
// code in both directions and branch on write. When data is set, reading takes bytes from memory
// at position, bounded by size; when it is null, the descriptor's own file position counts and
// size and position stay out of use.
struct CACHE_IO_T {
  int fd;
  bool write;
  const char* data;   // buffered reading: the whole file
  int64_t size, position;
  uint16_t error;     // the first error of the pass
};

// Values go through memcpy because a byte block promises no alignment for wider types. They are
// stored in the byte order of the machine, without conversion.
void setWord(uint8_t* block, int32_t offset, int32_t value) { std::memcpy(block + offset, &value, 4); }
void setHalf(uint8_t* block, int32_t offset, int16_t value) { std::memcpy(block + offset, &value, 2); }
int32_t word(const uint8_t* block, int32_t offset) {
  int32_t v;
  std::memcpy(&v, block + offset, 4);
  return v;
}
int16_t half(const uint8_t* block, int32_t offset) {
  int16_t v;
  std::memcpy(&v, block + offset, 2);
  return v;
}

// size bytes to or from the file; false (with the error kept) when short.
bool blockProcess(CACHE_IO_T* io, void* bytes, int32_t size) {
  // An error stops all further transfers, so callers can chain calls with && and the first error
  // is the one reported at the end.
  if (io->error) return false;
  // A zero size succeeds before the pointer is used; stringProcess depends on this when it writes
  // a null text.
  if (size == 0) return true;
  if (io->write) {
    if (platWriteFile(io->fd, bytes, static_cast<uint32_t>(size)) != size) io->error = DRVE_CACHE_WRITE;
  } else if (io->data) {
    // With a file of 40 bytes, the header moves position to 40; the table block then needs 40 +
    // 424 bytes, which is beyond size, so the pass ends with DRVE_CACHE_SHORT and nothing is
    // copied.
    if (io->position + size > io->size) io->error = DRVE_CACHE_SHORT;
    else std::memcpy(bytes, io->data + io->position, size);
    io->position += size;
  } else if (platReadFile(io->fd, bytes, static_cast<uint32_t>(size)) != size) {
    io->error = DRVE_CACHE_SHORT;
  }
  return io->error == 0;
}

// One text: its length with the NUL, then the bytes; null is length 0.
bool stringProcess(CACHE_IO_T* io, char** text) {
  int32_t length = 0;
  if (io->write) {
    // The text "abc" is written as length 4 and four bytes, an empty text as length 1 and a single
    // NUL, and a null text as length 0 alone. Null and empty thus stay distinct after reading.
    length = *text ? static_cast<int32_t>(std::strlen(*text)) + 1 : 0;
    return blockProcess(io, &length, 4) && blockProcess(io, *text, length);
  }
  *text = nullptr;
  if (!blockProcess(io, &length, 4)) return false;
  if (length <= 0) return true;
  // The length comes from the file, so it is checked before memory is asked for: at most 16 MB,
  // and in buffered reading no more than the bytes that remain. The terminator is set again after
  // the read, whatever the last byte in the file was.
  if (length > (1 << 24) || (io->data && io->position + length > io->size)) {
    io->error = DRVE_CACHE_SHORT;
    return false;
  }
  if (!drvMemAlloc(text, static_cast<uint32_t>(length))) {
    io->error = DRVE_OUT_OF_MEMORY;
    return false;
  }
  if (!blockProcess(io, *text, length)) return false;
  (*text)[length - 1] = 0;
  return true;
}

// Writes the fixed part of a column. Each offset here must have its twin in columnFromBlock, and
// the pointers of the record are left out: the texts follow through columnTexts, and the buffers
// are made anew by columnBuffers.
void columnToBlock(const DRV_COLUMN_T& c, uint8_t* b) {
  std::memset(b, 0, COLUMN_BLOCK);
  setWord(b, 0, c.field);
  setWord(b, 12, c.readOnlyMode);
  setHalf(b, 16, c.sqlType);
  setWord(b, 24, c.columnSize);
  setWord(b, 28, c.bufferSize);
  setHalf(b, 32, c.decimalDigits);
  setHalf(b, 34, c.nullable);
  setWord(b, 44, c.fieldType);
  setWord(b, 48, c.offset);
  setWord(b, 52, c.mainIndex);
  setWord(b, 56, c.relatedFile);
  setWord(b, 60, c.relatedField);
  setWord(b, 64, c.overlapFirst);
  setWord(b, 68, c.overlapLast);
  setWord(b, 72, c.length);
  setWord(b, 76, c.precision);
  setWord(b, 80, c.storeTime);
  setWord(b, 84, c.hiddenCompanion);
  setWord(b, 112, c.active);
}

// Sets just the fields that have a place in the block. The rest keep the zeros of the allocation
// that arrayFor or hiddenProcess made for the record.
void columnFromBlock(DRV_COLUMN_T* c, const uint8_t* b) {
  c->field = word(b, 0);
  c->readOnlyMode = word(b, 12);
  c->sqlType = half(b, 16);
  c->columnSize = word(b, 24);
  c->bufferSize = word(b, 28);
  c->decimalDigits = half(b, 32);
  c->nullable = half(b, 34);
  c->fieldType = word(b, 44);
  c->offset = word(b, 48);
  c->mainIndex = word(b, 52);
  c->relatedFile = word(b, 56);
  c->relatedField = word(b, 60);
  c->overlapFirst = word(b, 64);
  c->overlapLast = word(b, 68);
  c->length = word(b, 72);
  c->precision = word(b, 76);
  c->storeTime = word(b, 80);
  c->hiddenCompanion = word(b, 84);
  c->active = word(b, 112);
}

// The order of these four texts is part of the file layout, as they carry no tag of their own.
// Because && evaluates from left to right, the one expression fixes the order for writing and
// reading alike.
bool columnTexts(CACHE_IO_T* io, DRV_COLUMN_T* c) {
  return stringProcess(io, &c->columnName) && stringProcess(io, &c->fieldName) && stringProcess(io, &c->typeName) &&
         stringProcess(io, &c->defaultValue);
}

// Buffers are not stored; on reading they are allocated from the bufferSize that columnFromBlock
// has just set, so this must come after it. The bound of twice DRV_STRING_LIMIT equals the ceiling
// drvColumnTypeSet gives a binary column when no other maximum is configured. A size out of range
// counts as a damaged file, a failed allocation as lack of memory.
bool columnBuffers(CACHE_IO_T* io, DRV_COLUMN_T* c) {
  if (io->write || c->bufferSize == 0) return true;
  if (c->bufferSize < 0 || c->bufferSize > 2 * DRV_STRING_LIMIT || !drvColumnBuffersAlloc(c)) {
    io->error = c->bufferSize < 0 || c->bufferSize > 2 * DRV_STRING_LIMIT ? DRVE_CACHE_SHORT : DRVE_OUT_OF_MEMORY;
    return false;
  }
  return true;
}

// The 40 bytes are the signature at 0 to 25, a zero at 26, a blank, the byte 1 at 28, the
// signature length at 29, two blanks, the structure level at 32 and four blanks. Reading checks
// the signature before the level, so a file of another build is reported as such even when its
// level differs too.
bool headerProcess(CACHE_IO_T* io) {
  uint8_t h[HEADER_SIZE] = {};
  if (io->write) {
    std::memcpy(h, signatureText(), SIGNATURE_LENGTH);
    h[27] = 0x20;
    h[28] = 1;
    h[29] = SIGNATURE_LENGTH;
    h[30] = h[31] = 0x20;
    setWord(h, 32, STRUCTURE_LEVEL);
    std::memset(h + 36, 0x20, 4);
  }
  if (!blockProcess(io, h, HEADER_SIZE) || io->write) return io->error == 0;
  if (std::memcmp(h, signatureText(), SIGNATURE_LENGTH) != 0 || h[26] != 0) io->error = DRVE_CACHE_SIGNATURE;
  else if (word(h, 32) != STRUCTURE_LEVEL || (h[28] != 1 && h[28] != 2)) io->error = DRVE_CACHE_LEVEL;
  return io->error == 0;
}

// The count fields of a table block, in one place for both directions.
struct COUNTS_T {
  int32_t columns, hidden, foreignKeys, indexes;
};

// Writing takes the counts from the table, while reading puts them into n and leaves the table's
// own counts alone. Each array function sets its count after its array has been allocated, so that
// a read which stops in between does not leave a count without an array.
bool tableProcess(CACHE_IO_T* io, DRV_TABLE_T* t, COUNTS_T* n) {
  uint8_t b[TABLE_BLOCK] = {};
  if (io->write) {
    setWord(b, 20, t->header.identityFile);
    setWord(b, 24, t->header.identityField);
    setWord(b, 44, t->recnumTable);
    setWord(b, 68, t->isTable);
    setWord(b, 96, t->recnumColumn);
    setWord(b, 100, t->columnCount);
    setWord(b, 108, t->hiddenCount);
    setWord(b, 124, t->foreignKeyCount);
    setWord(b, 136, t->indexCount);
    setWord(b, 140, t->highestIndex);
    setWord(b, 176, t->recordLength);
    setWord(b, 180, t->primaryIndex);
    setWord(b, 184, t->dummyUpdateColumn);
    setWord(b, 188, t->identityMethod);
    setWord(b, 192, t->getRidAfterCreate);
    setWord(b, 196, t->systemFile);
    setWord(b, 204, t->useDummyZeroDate);
    setWord(b, 224, t->characterFormat);
    setWord(b, 228, t->refindAfterSave);
    setWord(b, 232, t->identityCacheSize);
    setWord(b, 264, t->maxRowsFetched);
  }
  if (!blockProcess(io, b, TABLE_BLOCK)) return false;
  if (!io->write) {
    t->header.identityFile = word(b, 20);
    t->header.identityField = word(b, 24);
    t->recnumTable = word(b, 44);
    t->isTable = word(b, 68);
    t->recnumColumn = word(b, 96);
    n->columns = word(b, 100);
    n->hidden = word(b, 108);
    n->foreignKeys = word(b, 124);
    n->indexes = word(b, 136);
    t->highestIndex = word(b, 140);
    t->recordLength = word(b, 176);
    t->primaryIndex = word(b, 180);
    t->dummyUpdateColumn = word(b, 184);
    t->identityMethod = word(b, 188);
    t->getRidAfterCreate = word(b, 192);
    t->systemFile = word(b, 196);
    t->useDummyZeroDate = word(b, 204);
    t->characterFormat = word(b, 224);
    t->refindAfterSave = word(b, 228);
    t->identityCacheSize = word(b, 232);
    t->maxRowsFetched = word(b, 264);
    // The counts size the allocations in arrayFor, so values that are negative or above 65536 end
    // the read here, before a multiplication or a loop uses them.
    const int32_t limit = 1 << 16;
    if (n->columns < 0 || n->hidden < 0 || n->foreignKeys < 0 || n->indexes < 0 || n->columns > limit ||
        n->hidden > limit || n->foreignKeys > limit || n->indexes > limit) {
      io->error = DRVE_CACHE_SHORT;
      return false;
    }
  } else {
    *n = {t->columnCount, t->hiddenCount, t->foreignKeyCount, t->indexCount};
  }
  // These eight texts follow the block in this order. readUndo frees the same list, so a text
  // added here has to be added there as well.
  for (char** text : {&t->tableName, &t->serverName, &t->schemaName, &t->catalogName, &t->primaryKeyName,
                      &t->tableTablespace, &t->indexTablespace, &t->longTablespace})
    if (!stringProcess(io, text)) return false;
  return true;
}

// Allocates a zeroed array of count records for reading.
template <typename T>
bool arrayFor(CACHE_IO_T* io, T** array, int32_t count) {
  // On writing, the array already exists. A count of zero leaves the pointer as it is, and the
  // loops of the callers then do not run.
  if (io->write || count == 0) return true;
  if (!drvMemAllocZero(array, static_cast<uint32_t>(count * sizeof(T)))) {
    io->error = DRVE_OUT_OF_MEMORY;
    return false;
  }
  return true;
}

// Two passes are made because the file holds the fixed blocks of all columns first and only then
// the texts, column by column. The buffers are allocated in the second pass, when bufferSize is
// known from the first.
bool columnsProcess(CACHE_IO_T* io, DRV_TABLE_T* t, int32_t count) {
  if (!arrayFor(io, &t->columns, count)) return false;
  if (!io->write) t->columnCount = count;
  uint8_t b[COLUMN_BLOCK];
  for (int32_t i = 0; i < count; ++i) {
    if (io->write) columnToBlock(t->columns[i], b);
    if (!blockProcess(io, b, COLUMN_BLOCK)) return false;
    if (!io->write) columnFromBlock(&t->columns[i], b);
  }
  for (int32_t i = 0; i < count; ++i)
    if (!columnTexts(io, &t->columns[i]) || !columnBuffers(io, &t->columns[i])) return false;
  return true;
}

bool hiddenProcess(CACHE_IO_T* io, DRV_TABLE_T* t, int32_t count) {
  if (!arrayFor(io, &t->hidden, count)) return false;
  if (!io->write) t->hiddenCount = count;
  uint8_t b[HIDDEN_BLOCK];
  for (int32_t i = 0; i < count; ++i) {
    DRV_HIDDEN_COLUMN_T& h = t->hidden[i];
    std::memset(b, 0, sizeof b);
    if (io->write) {
      setWord(b, 0, h.kind);
      setWord(b, 4, h.field);
      setWord(b, 12, h.redirected);
      // Only whether a column copy exists is stored here. The flag tells the second pass whether a
      // column block and its four texts come after the hidden column's name; without it the next
      // name follows directly.
      setWord(b, 16, h.column ? 1 : 0);
    }
    if (!blockProcess(io, b, HIDDEN_BLOCK)) return false;
    if (!io->write) {
      h.kind = word(b, 0);
      h.field = word(b, 4);
      h.redirected = word(b, 12);
      // Marks a column copy to come; the copy is made when it is read.
      h.column = word(b, 16) ? reinterpret_cast<DRV_COLUMN_T*>(1) : nullptr;
    }
  }
  DRV_COLUMN_T* const marked = reinterpret_cast<DRV_COLUMN_T*>(1);
  auto unmark = [&]() {
    if (!io->write)
      for (int32_t i = 0; i < count; ++i)
        if (t->hidden[i].column == marked) t->hidden[i].column = nullptr;
  };
  for (int32_t i = 0; i < count; ++i) {
    DRV_HIDDEN_COLUMN_T& h = t->hidden[i];
    if (!stringProcess(io, &h.columnName)) {
      unmark();
      return false;
    }
    if (!h.column) continue;
    if (!io->write) {
      h.column = nullptr;
      if (!drvMemAllocZero(&h.column, sizeof(DRV_COLUMN_T))) {
        io->error = DRVE_OUT_OF_MEMORY;
        unmark();
        return false;
      }
    }
    uint8_t c[COLUMN_BLOCK];
    if (io->write) columnToBlock(*h.column, c);
    bool ok = blockProcess(io, c, COLUMN_BLOCK);
    if (ok && !io->write) columnFromBlock(h.column, c);
    if (!ok || !columnTexts(io, h.column) || !columnBuffers(io, h.column)) {
      unmark();
      return false;
    }
  }
  return true;
}

// The file holds all index blocks first, then for each index its name followed by its segments.
// The number of segments is therefore known from the first pass before any segment is read in the
// second.
bool indexesProcess(CACHE_IO_T* io, DRV_TABLE_T* t, int32_t count) {
  if (!arrayFor(io, &t->indexes, count)) return false;
  if (!io->write) t->indexCount = count;
  uint8_t b[INDEX_BLOCK];
  for (int32_t i = 0; i < count; ++i) {
    DRV_INDEX_T& x = t->indexes[i];
    std::memset(b, 0, sizeof b);
    if (io->write) {
      setWord(b, 8, x.number);
      setWord(b, 12, x.fromCatalog);
      setWord(b, 16, x.dropped);
      setWord(b, 32, x.notUnique);
      setWord(b, 36, x.segmentCount);
    }
    if (!blockProcess(io, b, INDEX_BLOCK)) return false;
    if (!io->write) {
      x.number = word(b, 8);
      x.fromCatalog = word(b, 12);
      x.dropped = word(b, 16);
      x.notUnique = word(b, 32);
      // The count is kept in the scratch word until the segments are read.
      x.word = word(b, 36);
      if (x.word < 0 || x.word > 1024) {
        io->error = DRVE_CACHE_SHORT;
        return false;
      }
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    DRV_INDEX_T& x = t->indexes[i];
    if (!stringProcess(io, &x.name)) return false;
    int32_t segments = io->write ? x.segmentCount : x.word;
    if (segments <= 0) continue;
    if (!io->write) {
      // The scratch word is cleared again, and segmentCount is set only once the segment array
      // exists, so the count in the record does not run ahead of its memory.
      x.word = 0;
      if (!drvMemAllocZero(&x.segments, static_cast<uint32_t>(segments * sizeof(DRV_SEGMENT_T)))) {
        io->error = DRVE_OUT_OF_MEMORY;
        return false;
      }
      x.segmentCount = segments;
    }
    uint8_t s[SEGMENT_BLOCK];
    for (int32_t k = 0; k < segments; ++k) {
      std::memset(s, 0, sizeof s);
      if (io->write) {
        setWord(s, 0, x.segments[k].field);
        setWord(s, 4, x.segments[k].caseIgnored);
        setWord(s, 8, x.segments[k].descending);
      }
      if (!blockProcess(io, s, SEGMENT_BLOCK)) return false;
      if (!io->write) {
        x.segments[k].field = word(s, 0);
        x.segments[k].caseIgnored = word(s, 4);
        x.segments[k].descending = word(s, 8);
      }
    }
  }
  return true;
}

// Of each 16-byte block only the first word, the field number, is used. The referenced schema,
// table and column follow as texts after all the blocks, in that order.
bool foreignKeysProcess(CACHE_IO_T* io, DRV_TABLE_T* t, int32_t count) {
  if (!arrayFor(io, &t->foreignKeys, count)) return false;
  if (!io->write) t->foreignKeyCount = count;
  uint8_t b[FOREIGN_KEY_BLOCK];
  for (int32_t i = 0; i < count; ++i) {
    std::memset(b, 0, sizeof b);
    if (io->write) setWord(b, 0, t->foreignKeys[i].field);
    if (!blockProcess(io, b, FOREIGN_KEY_BLOCK)) return false;
    if (!io->write) t->foreignKeys[i].field = word(b, 0);
  }
  for (int32_t i = 0; i < count; ++i) {
    DRV_FOREIGN_KEY_T& k = t->foreignKeys[i];
    if (!stringProcess(io, &k.schemaName) || !stringProcess(io, &k.tableName) || !stringProcess(io, &k.columnName))
      return false;
  }
  return true;
}

// The order of the calls is the order of the file. tableProcess must run before the array
// functions because it fills n, and && guarantees that as well as the stop at the first failure.
bool process(CACHE_IO_T* io, DRV_TABLE_T* t) {
  COUNTS_T n{};
  return headerProcess(io) && tableProcess(io, t, &n) && columnsProcess(io, t, n.columns) &&
         hiddenProcess(io, t, n.hidden) && indexesProcess(io, t, n.indexes) &&
         foreignKeysProcess(io, t, n.foreignKeys);
}

// Drops everything a failed read left in the table.
void readUndo(DRV_TABLE_T* t) {
  // The arrays and texts are released before the record is overwritten, since the assignment below
  // would lose their pointers. The header survives except for the two identity fields, which came
  // from the file. drvTableInit comes last, as the assignment would wipe what it sets.
  drvColumnsFree(t);
  drvHiddenColumnsFree(t);
  drvIndexesFree(t);
  drvForeignKeysFree(t);
  for (char** text : {&t->tableName, &t->serverName, &t->schemaName, &t->catalogName, &t->primaryKeyName,
                      &t->tableTablespace, &t->indexTablespace, &t->longTablespace})
    drvMemFree(text);
  DRV_TABLE_T fresh{};
  fresh.header = t->header;
  fresh.header.identityFile = fresh.header.identityField = 0;
  *t = fresh;
  drvTableInit(t);
}

bool hasFolder(const char* name) { return std::strpbrk(name, "\\/:") != nullptr; }

void postPath(uint16_t number, const char* path) { ldrPostError(number, path); }

const char* detailOf(uint16_t error) {
  switch (error) {
    case DRVE_OUT_OF_MEMORY: return "drvCacheReadProcessFields";
    default: return nullptr;
  }
}
}  // namespace

bool drvCachePathBuild(const char* name, char* out, size_t size) {
  DRV_GLOBALS_T* g = drvGlobals();
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  // The dot is looked for in the base name alone, so a dot in a folder name is not taken for an
  // extension: "data.old/orders" gives "orders.cch".
  const char* dot = std::strrchr(base, '.');
  size_t baseLength = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
  char file[PATH_SIZE];
  // The 5 stands for ".cch" and the NUL, so a base name of up to 251 characters fits.
  if (baseLength + 5 > sizeof file) return false;
  std::memcpy(file, base, baseLength);
  std::strcpy(file + baseLength, ".cch");
  ldrLowerString(0, file);
  int written = 0;
  // The configured path comes first, then a folder given with the name, then a search for an
  // existing file, and last the first entry of the open path. The configured path is joined
  // without a separator, so it has to end in one itself.
  if (g && g->cachePath) {
    written = std::snprintf(out, size, "%s%s", g->cachePath, file);
  } else if (base != name) {
    written = std::snprintf(out, size, "%.*s%s", static_cast<int>(base - name), name, file);
  } else {
    char found[DRV_FOUND_PATH_SIZE];
    if (drvCfgFind(file, found)) {
      written = std::snprintf(out, size, "%s", found);
    } else {
      char path[DRV_OPEN_PATH_SIZE] = "";
      ldrGetAttributeString(0, 0, 0, MX_OPEN_PATH, path, sizeof path);
      if (char* end = std::strchr(path, ';')) *end = 0;
      size_t n = std::strlen(path);
      bool ends = n == 0 || path[n - 1] == '\\' || path[n - 1] == ':' || path[n - 1] == '/';
      written = std::snprintf(out, size, "%s%s%s", path, ends ? "" : "\\", file);
    }
  }
  // snprintf returns the length it would have needed, so a path that was cut to size is reported
  // as a failure and not used.
  return written > 0 && static_cast<size_t>(written) < size;
}

// Returns 0 or the number of the posted error. Zero also comes back when no path could be built,
// so fromCache, set only after a complete read, tells whether the definition was loaded.
int16_t drvCacheRead(DRV_TABLE_T* t, const char* intPath) {
  DRV_GLOBALS_T* g = drvGlobals();
  char path[PATH_SIZE * 2];
  if (!drvCachePathBuild(intPath, path, sizeof path)) return 0;
  drvMemFree(&t->cachePath);
  drvTextCopy(&t->cachePath, path);
  if (g->useCacheExpiration) {
    int64_t cacheTime = platFileWriteTime(path);
    if (cacheTime == 0) {
      postPath(DRVE_CACHE_MISSING, path);
      return DRVE_CACHE_MISSING;
    }
    char found[DRV_FOUND_PATH_SIZE];
    const char* intFile = intPath;
    if (!hasFolder(intPath) && drvCfgFind(intPath, found)) intFile = found;
    int64_t intTime = platFileWriteTime(intFile);
    // The cache must be strictly newer than both the configuration and the definition file. With a
    // cache time of 100 and a definition time of 100 it is stale, as equal times do not show which
    // was written last. A definition file without a time makes it stale too.
    if (cacheTime <= g->configTime || intTime == 0 || cacheTime <= intTime) {
      postPath(DRVE_CACHE_STALE, path);
      return DRVE_CACHE_STALE;
    }
  }
  int fd = platOpenFile(path, PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) {
    uint16_t e = platFileKind(path) == PLAT_KIND_NONE ? DRVE_CACHE_MISSING : DRVE_CACHE_OPEN;
    postPath(e, path);
    return static_cast<int16_t>(e);
  }
  CACHE_IO_T io{fd, false, nullptr, 0, 0, 0};
  // Up to 64 KB are read at once; a larger file is read from the file itself.
  drvMemFree(&g->cacheBuffer);
  int64_t size = platFileSize(fd);
  if (size >= 0 && size < READ_BUFFER) {
    if (drvMemAlloc(&g->cacheBuffer, READ_BUFFER)) {
      int32_t got = platReadFile(fd, g->cacheBuffer, static_cast<uint32_t>(size));
      io.data = g->cacheBuffer;
      // A failed read gives size 0, so the header already ends the pass as too short. The buffer
      // belongs to the globals and outlives this call; the next cache read frees it before
      // allocating its own.
      io.size = got < 0 ? 0 : got;
    } else {
      io.error = DRVE_OUT_OF_MEMORY;
    }
  }
  bool ok = io.error == 0 && process(&io, t);
  // The file is closed after a failure as well. A close error is recorded only when the read had
  // succeeded, so it does not hide the earlier error.
  if (platCloseFile(fd) != 0 && ok) {
    ok = false;
    io.error = DRVE_CACHE_CLOSE;
  }
  if (ok) {
    t->fromCache = 1;
    return 0;
  }
  // readUndo resets the whole record, so the path is moved out first and put back afterwards. The
  // caller keeps the cache path of the table even though the read failed.
  char* keptPath = t->cachePath;
  t->cachePath = nullptr;
  readUndo(t);
  t->cachePath = keptPath;
  ldrPostError(io.error, io.error == DRVE_OUT_OF_MEMORY ? detailOf(io.error) : nullptr);
  return static_cast<int16_t>(io.error);
}

int16_t drvCacheWrite(DRV_TABLE_T* t, const char* name) {
  char path[PATH_SIZE * 2];
  if (!drvCachePathBuild(name, path, sizeof path)) return 0;
  drvMemFree(&t->cachePath);
  drvTextCopy(&t->cachePath, path);
  int fd = platOpenFile(path, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_NONE);
  if (fd < 0) {
    postPath(DRVE_CACHE_CREATE, path);
    return DRVE_CACHE_CREATE;
  }
  CACHE_IO_T io{fd, true, nullptr, 0, 0, 0};
  // The result can be dropped because io.error holds the first failure. A close error counts as
  // well, since a system may report a failed write only at that point.
  process(&io, t);
  if (platCloseFile(fd) != 0 && io.error == 0) io.error = DRVE_CACHE_CLOSE;
  if (io.error == 0) return 0;
  ldrPostError(io.error, nullptr);
  return static_cast<int16_t>(io.error);
}
