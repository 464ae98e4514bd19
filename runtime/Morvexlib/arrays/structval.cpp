// Struct values: creation, release, sharing, member-wise copy and copy on write.
#include <cstdio>
#include <cstring>
#include <utility>

#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"

namespace {
const char INCOMPATIBLE_STRUCTS[] = "Incompatible data types - cannot convert '%s' to '%s'";
const char INCOMPATIBLE_SHORT[] = "Incompatible structs - cannot convert!";

// Gives up one share. While others remain, only this value's fields are cleared; the last holder,
// or a value without a count, also releases the members and the storage. The value ends up empty
// either way.
void sdtRelease(STRUCT_VALUE_T* value) {
  if (value->refCount && --*value->refCount > 0) {
    *value = STRUCT_VALUE_T{};
    return;
  }
  // Members may own blocks of their own, so they are released while the storage and the
  // descriptor's offsets are still at hand.
  if (value->data && value->descriptor) {
    const void* desc = value->descriptor;
    for (uint32_t m = 0; m < sdtMemberCount(desc); ++m)
      elemRelease(sdtMemberType(desc, m), sdtMemberRef(desc, m), value->data + sdtMemberOffset(desc, m));
  }
  mx_free(&value->data);
  mx_free(&value->refCount);
  *value = STRUCT_VALUE_T{};
}

bool isShared(const STRUCT_VALUE_T* v) { return v->refCount && *v->refCount > 1; }
}  // namespace

void sdtPostIncompatible(const void* srcDesc, const void* dstDesc) {
  const char* from = sdtName(srcDesc);
  const char* to = sdtName(dstDesc);
  // Keeps the two names together below the limit, so the formatted text fits the buffer below.
  if (std::strlen(from) + std::strlen(to) >= SDT_NAMES_LIMIT) {
    errQuietWithText(VAL_ERR_NOT_CONVERTIBLE, INCOMPATIBLE_SHORT);
    return;
  }
  char text[2 * SDT_NAMES_LIMIT + sizeof INCOMPATIBLE_STRUCTS];
  std::snprintf(text, sizeof text, INCOMPATIBLE_STRUCTS, from, to);
  errQuietWithText(VAL_ERR_NOT_CONVERTIBLE, text);
}

// The descriptor is borrowed, not copied, and must outlive the value. If an allocation fails, the
// value stays empty, so callers test data afterwards.
void sdtSetDescriptor(STRUCT_VALUE_T* value, const void* desc) {
  sdtRelease(value);
  if (!desc) return;
  uint8_t* data = nullptr;
  int32_t* count = nullptr;
  if (!mx_newzero(&data, sdtSize(desc))) return;
  if (!mx_new(&count, sizeof *count)) {
    mx_free(&data);
    return;
  }
  *count = 1;
  value->descriptor = const_cast<void*>(desc);
  value->data = data;
  value->refCount = count;
}

// Types match only when both values use the same descriptor address. A null source passes null to
// elemCopy for each member, which is how sdtAssign empties storage in place. Missing storage, or
// storage common to both sides, counts as success.
bool sdtCopyMembers(STRUCT_VALUE_T* dst, const STRUCT_VALUE_T* src) {
  if (src && src->descriptor != dst->descriptor) {
    sdtPostIncompatible(src->descriptor, dst->descriptor);
    return false;
  }
  if (!dst->data || (src && src->data == dst->data)) return true;
  const void* desc = dst->descriptor;
  const uint8_t* from = src ? src->data : nullptr;
  for (uint32_t m = 0; m < sdtMemberCount(desc); ++m) {
    uint32_t at = sdtMemberOffset(desc, m);
    elemCopy(sdtMemberType(desc, m), sdtMemberRef(desc, m), dst->data + at, from ? from + at : nullptr);
  }
  return true;
}

// A destination about to be overwritten wholesale lets go of shared storage
// and gets fresh storage of its own.
static bool sdtDetach(STRUCT_VALUE_T* value) {
  if (!isShared(value)) return true;
  const void* desc = value->descriptor;
  // The old contents are not carried over, unlike in sdtUnshare, because the caller overwrites
  // every member next.
  sdtSetDescriptor(value, desc);
  return value->data != nullptr;
}

// A destination with data but no count is written member by member in place. Otherwise a counted
// source is shared by adding a reference, and an uncounted one is copied into storage the
// destination holds alone.
void sdtAssign(STRUCT_VALUE_T* dst, const STRUCT_VALUE_T* src) {
  if (dst == src) return;
  if (!src->data) {   // an empty source empties the destination
    if (dst->data && !dst->refCount) sdtCopyMembers(dst, nullptr);
    else sdtRelease(dst);
    return;
  }
  if (src->refCount) {
    if (dst->data && !dst->refCount) {
      sdtCopyMembers(dst, src);
      return;
    }
    if (dst->descriptor && dst->descriptor != src->descriptor) {
      sdtPostIncompatible(src->descriptor, dst->descriptor);
      return;
    }
    if (dst->data == src->data) return;
    // The count goes up before the destination is released, so the storage keeps a holder whatever
    // that release frees.
    ++*src->refCount;
    sdtRelease(dst);
    *dst = *src;
    return;
  }
  if (dst->descriptor && dst->descriptor != src->descriptor) {
    sdtPostIncompatible(src->descriptor, dst->descriptor);
    return;
  }
  if (!dst->descriptor) sdtSetDescriptor(dst, src->descriptor);
  // Missing data here means that the storage could not be allocated.
  if (!dst->data || !sdtDetach(dst)) return;
  sdtCopyMembers(dst, src);
}

void sdtSwapValues(STRUCT_VALUE_T* a, STRUCT_VALUE_T* b) { std::swap(*a, *b); }

// The copy is completed before the old share is given up, so a failed allocation leaves the value
// as it was.
bool sdtUnshare(STRUCT_VALUE_T* value) {
  if (!isShared(value)) return true;
  STRUCT_VALUE_T fresh{};
  sdtSetDescriptor(&fresh, value->descriptor);
  if (!fresh.data) return false;
  sdtCopyMembers(&fresh, value);
  // A plain decrement is enough: the count was above 1, so another holder still keeps the old
  // storage.
  --*value->refCount;
  *value = fresh;
  return true;
}
