// The open files of the paused program, as the runtime's snapshot in the
// shared block shows them at its last stop before a command: each file's
// names, record state and fields with their current values. The file
// entries are read from the engine's view of the block, the field tables
// (in the runtime's memory) one entry per read. Nothing here throws: an
// index out of range gives an empty name, file number -1, false and empty
// texts. Meant for the stop at which it is read (the runtime rewrites the
// snapshot at its next stop); callers hold the engine lock.
#pragma once
#include <cstdint>
#include <string>

#include "dbglayout.h"

namespace dbg {
enum : int32_t { FIELD_TYPE_OVERLAP = 3 };

// The number of file entries (0 without a mapped block). The runtime's count
// word is taken as 0 below 0 and as the block's last entry above it.
int32_t FileSnapshotCount();

// One file entry of the snapshot. Field indexes are positions in the file's
// field table (0 its first entry), not field numbers.
class FileSnapshotEntry {
 public:
  // Takes the file's physical name (OEM to ANSI) when `index` is in range.
  explicit FileSnapshotEntry(int32_t index);

  int32_t Index() const { return index_; }
  const std::string& Name() const { return name_; }
  // NAME (id=N): the name and the file number, -1 for an index out of range.
  std::string Caption() const;
  bool IsActive() const;
  bool IsChanged() const;
  // The position lies in the file's field table.
  bool HasField(int32_t field) const;
  // A field that holds no value of its own (type 3).
  bool IsOverlapField(int32_t field) const;
  // The fields that are not overlap fields; -1 for an index out of range.
  int32_t FileSnapshotFieldCount() const;
  // The field's name and value text in the ANSI code page; empty outside
  // the table, and the value text for an overlap field.
  std::string FileSnapshotFieldName(int32_t field) const;
  std::string FileSnapshotFieldText(int32_t field) const;

 private:
  const DBG_FILE_ENTRY_T* Entry() const;
  // The file's number of field entries (0 below 0 and for a table whose
  // entries would run past the top of the address space).
  int32_t FieldEntries() const;
  // The field entry at `field`, all zeros when it cannot be read.
  DBG_FIELD_T ReadField(int32_t field) const;

  int32_t index_;
  std::string name_;
};
}  // namespace dbg
