// Relations of a native table's fields and the related-field table that
// answers them in one piece: one entry per field with a related file.
#include "builtin.h"
#include "mxerror.h"
#include "mxheap.h"
#include "natfile.h"

namespace {
// Keeps the file and field relations stored in a table's field descriptors and a compact table
// derived from them. The two setters check the field number and value, write the descriptor back
// and then rebuild the derived table, so the two agree. Setting a related file also adjusts the
// header revision. The changes are made to the open table in memory, with no header write here.
enum : int32_t { MAX_RELATED_FIELD = 255 };

// The descriptor of field f of the record's table; false (77 or 72) when none.
bool fieldOf(NATIVE_FILE_RECORD_T* r, int32_t f, NAT_FIELD_T* out) {
  if (!r || !r->cfile) {
    apiPostError(DBERR_FILE_NOT_OPEN, nullptr);
    return false;
  }
  // The test for f below 1 comes first, so that the cast never sees a negative number.
  if (f < 1 || static_cast<uint32_t>(f) > dmFieldCount(r->cfile)) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return false;
  }
  dmGetField(r->cfile, static_cast<uint32_t>(f), out);
  return true;
}

// Revision 40 exactly while some field relates to a file above 255.
void fixRevision(DM_FILE_T* cf) {
  if (cf->header[HDR_VERSION] == NAT_VERSION_OLD) return;
  bool wide = false;
  for (uint32_t f = 1; f <= dmFieldCount(cf) && !wide; ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    wide = d.relatedFile > 255;
  }
  cf->header[HDR_REVISION] = wide ? NAT_REVISION_40 : NAT_REVISION_30;
}
}  // namespace

void natBuildRelated(NATIVE_FILE_RECORD_T* r) {
  mx_free(&r->related);
  r->relatedCount = 0;
  DM_FILE_T* cf = r->cfile;
  if (!cf) return;
  uint32_t count = dmFieldCount(cf);
  if (count == 0) return;
  uint32_t* table = nullptr;
  if (!mx_new(&table, count * NAT_RELATED_ENTRY_WORDS * sizeof(uint32_t))) return;
  uint32_t used = 0;
  for (uint32_t f = 1; f <= count; ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    if (d.relatedFile == 0) continue;
    // Entries are packed without gaps: if only fields 2 and 5 have a related file, they fill
    // entries 0 and 1.
    uint32_t* e = table + used * NAT_RELATED_ENTRY_WORDS;
    e[0] = f;
    e[1] = d.relatedFile;
    e[2] = d.relatedField;
    ++used;
  }
  if (used == 0) {
    mx_free(&table);
    return;
  }
  void* shrunk = mx_resize(table, used * NAT_RELATED_ENTRY_WORDS * sizeof(uint32_t));
  // If shrinking fails, the larger block is kept; relatedCount still limits what is valid in it.
  r->related = shrunk ? static_cast<uint32_t*>(shrunk) : table;
  r->relatedCount = used;
}

void natSetRelatedFile(NATIVE_FILE_RECORD_T* r, int32_t field, int32_t value) {
  NAT_FIELD_T d;
  if (!fieldOf(r, field, &d)) return;
  if (value < 0 || value > API_MAX_FILES) {
    apiPostError(DBERR_BAD_VALUE, nullptr);
    return;
  }
  d.relatedFile = static_cast<uint16_t>(value);
  // A field without a related file must not keep a related field number.
  if (value == 0) d.relatedField = 0;
  dmSetField(r->cfile, static_cast<uint32_t>(field), &d);
  fixRevision(r->cfile);
  natBuildRelated(r);
}

void natSetRelatedField(NATIVE_FILE_RECORD_T* r, int32_t field, int32_t value) {
  NAT_FIELD_T d;
  if (!fieldOf(r, field, &d)) return;
  if (value < 0 || value > MAX_RELATED_FIELD) {
    apiPostError(DBERR_BAD_VALUE, nullptr);
    return;
  }
  d.relatedField = static_cast<uint8_t>(value);
  dmSetField(r->cfile, static_cast<uint32_t>(field), &d);
  // The revision depends on related file numbers alone, so fixRevision is not needed here.
  natBuildRelated(r);
}
