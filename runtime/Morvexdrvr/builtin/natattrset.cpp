// Changing attributes of a native table: what an open file allows (record
// status, mode, alias, relations, index buffers); every other change goes to
// the structure under change (natattrstruct.cpp).
#include <cstdio>

#include "btree.h"
#include "mxerror.h"
#include "natbuiltin_priv.h"

namespace {
// Routes a change of one attribute, by its id, to the open file's in-memory state or to the
// setters of a structure under change. natAttributeSetNumeric and natAttributeSetString are the
// entries; both do nothing while an error is pending. Status, mode, alias and buffer changes first
// fetch the open file through openFile. The check helpers below post their own error and return
// false, so a caller just has to stop.
enum : int32_t { MAX_INDEX_ATTRIBUTE = 15, ALIAS_MASTER = 2 };

// The open file itself (72 when the handle is none).
NATIVE_FILE_RECORD_T* openFile(int32_t file) {
  // A negative handle, which stands for a structure, is not looked up here and ends in the same
  // error as a closed file.
  NATIVE_FILE_RECORD_T* r = file >= 1 && file <= API_MAX_FILES ? natRecordFor(file) : nullptr;
  if (!r || !r->cfile) {
    char context[API_CONTEXT_SIZE];
    apiPostError(NATERR_FILE_NOT_OPEN, dmErrorContext(context, "Set_Attribute", file));
    return nullptr;
  }
  return r;
}

void setStatus(int32_t file, int32_t value) {
  NATIVE_FILE_RECORD_T* r = openFile(file);
  if (!r) return;
  if (value != 0) {
    apiPostError(DBERR_BAD_VALUE, nullptr);
    return;
  }
  // dmRelease takes no file argument, so the record number (field 0) of this file is selected
  // first; if that fails, the record stays active.
  if (dmSelect(file, 0)) return;
  dmRelease();
  r->cfile->recordActive = false;
}

void setMode(int32_t file, int32_t value) {
  NATIVE_FILE_RECORD_T* r = openFile(file);
  if (!r) return;
  uint8_t mode = static_cast<uint8_t>(value);
  // A master alias keeps its no-locks bit whatever mode is asked for; setAlias sets the same bit.
  if (r->cfile->header[HDR_ALIAS] == ALIAS_MASTER) mode |= NAT_MODE_NO_LOCKS;
  dmSetFileMode(r->cfile, mode);
}

void setAlias(int32_t file, int32_t value) {
  NATIVE_FILE_RECORD_T* r = openFile(file);
  if (!r) return;
  if (value < 0 || value > ALIAS_MASTER) {
    apiPostError(DBERR_BAD_VALUE, nullptr);
    return;
  }
  uint8_t* h = r->cfile->header;
  h[HDR_ALIAS] = static_cast<uint8_t>(value);
  // Alias 2 sets the no-locks bit, 0 and 1 clear it; the other mode bits stay.
  if (value == ALIAS_MASTER) h[HDR_MODE] |= NAT_MODE_NO_LOCKS;
  else h[HDR_MODE] &= static_cast<uint8_t>(~NAT_MODE_NO_LOCKS);
}

// Relations change the open file itself unless a structure is asked for.
void setRelation(int32_t file, int32_t field, int32_t id, int32_t value, int32_t inStructure) {
  // A negative handle is itself a structure, so it goes there even without the flag.
  if (inStructure == 1 || file < 0) {
    natSetStructureNumeric(file, field, 0, id, value);
    return;
  }
  NATIVE_FILE_RECORD_T* r = openFile(file);
  if (!r) return;
  if (id == MX_FIELD_RELATED_FILE) natSetRelatedFile(r, field, value);
  else natSetRelatedField(r, field, value);
}

void setBuffers(int32_t file, int32_t index, int32_t value) {
  NATIVE_FILE_RECORD_T* r = openFile(file);
  // Index 0 passes the range check but has no buffers, so it is ignored without an error.
  if (!r || !natCheckIndex(r->cfile, index, false) || index == 0) return;
  IS_FILE_T* h = static_cast<IS_FILE_T*>(r->cfile->isfiles[index - 1]);
  // The buffer count can grow here but not shrink; larger requests are cut to IS_MAX_LEVELS.
  if (h && value > h->bufferCount) isSetBuffers(h, value > IS_MAX_LEVELS ? IS_MAX_LEVELS : value);
}
}  // namespace

bool natReadTarget(int32_t file, int32_t inStructure, const char* operation, NAT_TARGET_T* out) {
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  if (!r || !r->cfile) {
    char context[API_CONTEXT_SIZE];
    apiPostError(NATERR_FILE_NOT_OPEN, dmErrorContext(context, operation, file));
    return false;
  }
  // On a false return, record and cfile in `out` are not filled and must not be read.
  out->structure = file < 0;
  if (file > 0 && inStructure == 1) {
    if (!r->restructure || !r->restructure->cfile) {
      apiPostError(NAT_ERR_NO_STRUCTURE, nullptr);
      return false;
    }
    r = r->restructure;
    out->structure = true;
  }
  out->record = r;
  out->cfile = r->cfile;
  return true;
}

bool natCheckField(const DM_FILE_T* cf, int32_t field) {
  // Field 0, the record number, passes. The negative test comes first because the cast would turn
  // -1 into a huge number.
  if (field < 0 || static_cast<uint32_t>(field) > dmFieldCount(cf)) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return false;
  }
  return true;
}

int32_t natLastIndex(const DM_FILE_T* cf) {
  return static_cast<int32_t>(dmLastIndex(cf));
}

bool natCheckIndex(const DM_FILE_T* cf, int32_t index, bool anyIndex) {
  // With 3 as the last index, 5 passes only under `anyIndex`; 16 fails either way.
  if (index < 0 || index > MAX_INDEX_ATTRIBUTE || (!anyIndex && index > natLastIndex(cf))) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return false;
  }
  return true;
}

int32_t natFieldLength(const NAT_FIELD_T& d) {
  // These types pack two digits into a byte, so a 3-byte date answers 6.
  if (d.type == NAT_NUMERIC || d.type == NAT_DATE) return d.length * 2;
  return d.length;
}

void natUnsupported(int32_t id) {
  // Unless reporting is switched on, an unknown attribute is dropped silently.
  if (Get_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES) != 1) return;
  char text[32];
  std::snprintf(text, sizeof text, "%d", id);
  apiPostError(DBERR_UNSUPPORTED_ATTRIBUTE, text);
}

void natAttributeSetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value, int32_t inStructure) {
  if (errState.pending) return;
  switch (id) {
    case MX_FILE_STATUS: setStatus(file, value); return;
    case MX_FILE_MODE: setMode(file, value); return;
    case MX_FILE_ALIAS: setAlias(file, value); return;
    case MX_FIELD_RELATED_FILE:
    case MX_FIELD_RELATED_FIELD: setRelation(file, a, id, value, inStructure); return;
    case MX_INDEX_NUMBER_BUFFERS: setBuffers(file, a, value); return;
    default: natSetStructureNumeric(file, a, b, id, value); return;
  }
}

void natAttributeSetString(int32_t file, int32_t a, int32_t, int32_t id, const char* text, int32_t) {
  if (errState.pending) return;
  // The in-structure flag is not looked at: a positive handle is refused even when it has a
  // structure copy.
  if ((id == MX_FILE_PHYSICAL_NAME || id == NAT_ATTR_146) && file > 0) {
    apiPostError(NAT_ERR_OPEN_FILE_NAME, nullptr);
    return;
  }
  // The structure setters take strlen of the text, so null must become an empty string first.
  natSetStructureString(file, a, id, text ? text : "");
}
