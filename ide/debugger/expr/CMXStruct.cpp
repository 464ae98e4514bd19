/*
 * Finds the members of a struct in the debugged program through its type descriptor and turns one
 * into a result. The descriptor has a 12-byte head, with the type name's offset first and the
 * member count at byte 8, then one 16-byte entry per member. Lookups by index check the index
 * against the count, read one entry and add its data offset to the struct's data address. Names
 * and nested descriptors are stored as offsets, which DataAreaAddress turns into addresses before
 * they are read.
 */
#include "expr/CMXStruct.h"

#include <cctype>

#include "expr/CMXArray.h"
#include "expr/ProgramData.h"

namespace expr {
namespace {
enum : int32_t { T_STRUCT = 19, T_ARRAY = 21 };
enum : uint32_t { HEAD_SIZE = 12, ENTRY_SIZE = 16 };

// One member entry: name offset, type, descriptor reference, data offset.
struct Member {
  uint32_t name, reference, offset;
  int32_t type;
};

bool readMember(uint32_t descriptor, int32_t index, Member* m) {
  uint8_t e[ENTRY_SIZE];
  // Entry 2, for example, starts 12 + 16 * 2 = 44 bytes into the descriptor. Callers check that
  // the index is within the count.
  bool ok = dbg::ReadDebuggee(descriptor + HEAD_SIZE + ENTRY_SIZE * uint32_t(index), e, sizeof e);
  auto word = [&](int at) { return uint32_t(e[at]) | uint32_t(e[at + 1]) << 8 | uint32_t(e[at + 2]) << 16 | uint32_t(e[at + 3]) << 24; };
  *m = Member{word(0), word(8), word(12), e[4]};
  return ok;
}

std::string nameAt(uint32_t offset) {
  uint32_t a = DataAreaAddress(offset);
  return a ? dbg::ReadNameText(a) : "";
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

CMXStruct CMXStruct::FromRecord(uint32_t record) {
  if (!record) return CMXStruct();
  dbg::CachedDebuggeeBlock12 r(record);
  return CMXStruct(r.As<uint32_t>(0), r.As<uint32_t>(4));
}

int32_t CMXStruct::StructMemberCount() const {
  if (!descriptor_) return 0;
  uint32_t n = dbg::ReadDebuggeeDword(descriptor_ + 8);
  // A count beyond the signed range is held at its limit, so that the signed index checks still
  // work.
  return n > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(n);
}

std::string CMXStruct::StructMemberName(int32_t index) const {
  Member m;
  if (index < 0 || index >= StructMemberCount()) return "";
  readMember(descriptor_, index, &m);
  return nameAt(m.name);
}

int32_t CMXStruct::FindStructMember(const std::string& name) const {
  int32_t n = StructMemberCount();
  for (int32_t i = 0; i < n; i++) {
    Member m;
    // An unreadable entry ends the table: a damaged count is not walked.
    if (!readMember(descriptor_, i, &m)) return -1;
    if (sameName(nameAt(m.name), name)) return i;
  }
  return -1;
}

ResultType CMXStruct::ReadStructMember(int32_t index) const {
  if (index < 0 || index >= StructMemberCount()) return ResultType();
  Member m;
  readMember(descriptor_, index, &m);
  uint32_t address = data_ + m.offset;
  switch (m.type) {
    case T_STRUCT:
      return ResultType(T_STRUCT, CMXStruct(DataAreaAddress(m.reference), address));
    case T_ARRAY: {
      uint32_t d = DataAreaAddress(m.reference);
      // A null descriptor takes the dynamic path below, since its dimension cannot be read.
      if (d && dbg::ReadDebuggeeDword(d + 16) != 0)   // fixed: the data lies in the member
        return ResultType(T_ARRAY, CMXArray(0, d, 0, ArrayFixedDataSize(d), address));
      uint32_t record = dbg::ReadDebuggeeDword(address);   // dynamic: a pointer to its record
      // Without a record the view has no data: it counts 0 elements, and reading one throws "Bad
      // array pointer".
      if (!record) return ResultType(T_ARRAY, CMXArray(0, d, 0, 0, 0));
      dbg::CachedDebuggeeBlock20 r(record);
      // Size and data address come from the record, but the descriptor is the one named by the
      // member's entry.
      return ResultType(T_ARRAY, CMXArray(0, d, 0, r.As<uint32_t>(4), r.As<uint32_t>(12)));
    }
    default:
      return SlotValue(m.type, address);
  }
}

std::string CMXStruct::StructTypeName() const {
  if (!descriptor_) return "???";
  return nameAt(dbg::ReadDebuggeeDword(descriptor_));
}

std::string CMXStruct::Text() const { return "(struct " + StructTypeName() + " )"; }
}  // namespace expr
