/*
 * Reads the runtime's file snapshot for display, turning OEM names and values into ANSI text.
 * Methods of an entry look its record up again in the shared block on each call, while field data
 * takes a further read of the program's memory. The entry count and the field table's bounds are
 * checked first, so a bad index or count ends in a default answer.
 */
#include "engine/FileSnapshot.h"

#include <cstring>

#include "engine/DebuggeeReads.h"
#include "engine/TextHelpers.h"

namespace dbg {
namespace {
const DBG_SHARED_T* view() {
  DebuggeePart* part = CDebuggeeContext::Get().Part();
  return part ? part->view : nullptr;
}

// A zero-terminated OEM text of a fixed-size field, in the ANSI code page.
template <size_t N>
std::string fieldText(const char (&text)[N]) {
  // A name that fills its field has no terminator, so the length stops at N.
  return ToAnsiString(std::string(text, strnlen(text, N)));
}
}  // namespace

int32_t FileSnapshotCount() {
  const DBG_SHARED_T* v = view();
  if (!v) return 0;
  // Copied once, so that the range checks and the result use the same number.
  int32_t n = v->fileCount;
  if (n < 0) return 0;
  return n > int32_t(DBG_FILE_MAX) ? int32_t(DBG_FILE_MAX) : n;
}

// The name is kept from construction; the other answers follow the block as it is when asked.
FileSnapshotEntry::FileSnapshotEntry(int32_t index) : index_(index) {
  if (const DBG_FILE_ENTRY_T* e = Entry()) name_ = fieldText(e->physicalName);
}

const DBG_FILE_ENTRY_T* FileSnapshotEntry::Entry() const {
  const DBG_SHARED_T* v = view();
  if (!v || index_ < 0 || index_ >= FileSnapshotCount()) return nullptr;
  return &v->files[index_];
}

std::string FileSnapshotEntry::Caption() const {
  const DBG_FILE_ENTRY_T* e = Entry();
  return name_ + " (id=" + std::to_string(e ? e->fileNumber : -1) + ")";
}

bool FileSnapshotEntry::IsActive() const {
  const DBG_FILE_ENTRY_T* e = Entry();
  return e && e->hasRecord != 0;
}

bool FileSnapshotEntry::IsChanged() const {
  const DBG_FILE_ENTRY_T* e = Entry();
  return e && e->statusTwo != 0;
}

int32_t FileSnapshotEntry::FieldEntries() const {
  const DBG_FILE_ENTRY_T* e = Entry();
  if (!e || e->fieldCount <= 0) return 0;
  // Positions whose address would wrap past the top are not in the table.
  uint64_t room = (uint64_t(1) << 32) - e->fields;
  uint64_t most = room / sizeof(DBG_FIELD_T);
  return uint64_t(e->fieldCount) > most ? int32_t(most) : e->fieldCount;
}

bool FileSnapshotEntry::HasField(int32_t field) const { return field >= 0 && field < FieldEntries(); }

DBG_FIELD_T FileSnapshotEntry::ReadField(int32_t field) const {
  DBG_FIELD_T f;
  std::memset(&f, 0, sizeof f);
  // The position must be checked before the multiplication, which is 32-bit and would wrap.
  if (!HasField(field)) return f;
  CachedDebuggeeBlock528 block(Entry()->fields + uint32_t(field) * uint32_t(sizeof(DBG_FIELD_T)));
  std::memcpy(&f, block.Get(), sizeof f);
  return f;
}

bool FileSnapshotEntry::IsOverlapField(int32_t field) const {
  return HasField(field) && ReadField(field).type == FIELD_TYPE_OVERLAP;
}

int32_t FileSnapshotEntry::FileSnapshotFieldCount() const {
  if (!Entry()) return -1;
  int32_t n = 0, entries = FieldEntries();
  // Types 1, 3, 2 count as 2, yet position 2 is valid: walk the table with HasField, not this
  // count. An unreadable entry has type 0 and is counted.
  for (int32_t i = 0; i < entries; i++) n += ReadField(i).type != FIELD_TYPE_OVERLAP;
  return n;
}

std::string FileSnapshotEntry::FileSnapshotFieldName(int32_t field) const {
  if (!HasField(field)) return "";
  DBG_FIELD_T f = ReadField(field);
  return fieldText(f.name);
}

std::string FileSnapshotEntry::FileSnapshotFieldText(int32_t field) const {
  if (!HasField(field)) return "";
  DBG_FIELD_T f = ReadField(field);
  return f.type == FIELD_TYPE_OVERLAP ? "" : fieldText(f.value);
}
}  // namespace dbg
