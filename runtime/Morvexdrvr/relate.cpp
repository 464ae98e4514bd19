// Relations between files: finding the parent records of a child's record
// (Relate and the relation walk), copying the parents' values into a child's
// relating fields (Attach), and the rereads of shared files.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbops_priv.h"
#include "dbstubs.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"

namespace {
enum : int32_t {
  TYPE_STRING = 0, TYPE_NUMERIC = 1, TYPE_DATE = 2, TYPE_OVERLAP = 3,
  FIND_MODE_EQUAL = FIND_EQ,
};
// The outcomes of a Find that mean "no such parent". apiRelateFind clears these three and leaves
// other errors pending.
enum : uint16_t {
  ERR_NOT_FOUND = 25, ERR_NOTHING_BEFORE = 41, ERR_NOTHING_AFTER = 42,
};
// The longest text value a relation can carry. Values sit in stack buffers of this size, so
// lengths must be checked against it before readValue or writeValue is called.
constexpr int32_t VALUE_BUFFER = 4096;

// One related-field entry as the child answers it (attribute 142).
struct RELATED_ENTRY_T {
  uint32_t field, parentFile, parentField;
};
// The driver's answer is written straight over an array of these, so the layout must stay three
// packed 32-bit numbers.
static_assert(sizeof(RELATED_ENTRY_T) == 12);

// One entry for each distinct parent file of the child being walked, however many fields relate to
// it.
struct PARENT_T {
  int32_t file;
  int32_t index;  // the negated related field of its first relation
  // Set when a value was written into the parent's record, which then no longer matches what was
  // found before.
  bool findAgain;
};

bool isNumeric(int32_t type) { return type == TYPE_NUMERIC || type == TYPE_DATE; }
bool isStringLike(int32_t type) { return type == TYPE_STRING || type == TYPE_OVERLAP; }

bool hasActiveRecord(int32_t file) { return Get_Attribute(file, 0, 0, MX_FILE_STATUS) == 1; }

// The child's related-field entries, malloc'ed (null when there are none).
RELATED_ENTRY_T* readEntries(int32_t file, int32_t* count) {
  *count = 0;
  int32_t n = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_RELATED_FIELDS);
  if (errState.pending || n <= 0) return nullptr;
  // The caller frees the array. Its size is 12 bytes an entry, so three relations ask the driver
  // for 36 bytes.
  auto* entries = static_cast<RELATED_ENTRY_T*>(std::calloc(static_cast<size_t>(n), sizeof(RELATED_ENTRY_T)));
  if (!entries) {
    apiPostError(DBERR_OUT_OF_MEMORY, nullptr);
    return nullptr;
  }
  Get_Attribute_String(file, 0, 0, MX_FILE_RELATED_FIELDS, reinterpret_cast<char*>(entries),
                       n * static_cast<int32_t>(sizeof(RELATED_ENTRY_T)));
  if (errState.pending) {
    std::free(entries);
    return nullptr;
  }
  *count = n;
  return entries;
}

// The relation qualifies: the parent is open, not visited by this walk, and
// its field is the record number or has an index.
bool qualifies(const RELATED_ENTRY_T& e) {
  int32_t parent = static_cast<int32_t>(e.parentFile);
  if (parent < 1 || parent > API_MAX_FILES || !apiGetFileRecord(parent)) return false;
  // A parent already reached on another path is skipped. This also ends the recursion when
  // relations form a circle.
  if (apiGetTouched(parent) != TOUCHED_NO) return false;
  if (e.parentField == 0) return true;
  int32_t index = Get_Attribute(parent, static_cast<int32_t>(e.parentField), 0, MX_FIELD_INDEX);
  // A failed attribute call leaves its error pending, and the loops in apiRelateWalk stop on that.
  return !errState.pending && index > 0;
}

PARENT_T* parentOf(PARENT_T* parents, int32_t count, int32_t file) {
  for (int32_t i = 0; i < count; ++i)
    if (parents[i].file == file) return &parents[i];
  return nullptr;
}

// A field's value: as a number for numeric and date fields, else as text of
// `length` bytes.
void readValue(int32_t file, int32_t field, int32_t type, int32_t length, uint8_t* value) {
  if (isNumeric(type)) {
    Get_Field_BCD(file, field, reinterpret_cast<NUMBER_T*>(value));
    return;
  }
  char text[VALUE_BUFFER + 1];
  std::memset(text, ' ', sizeof text);
  Get_Field_Value(file, field, text, 0, length < VALUE_BUFFER ? length : VALUE_BUFFER);
  text[VALUE_BUFFER] = 0;
  // The driver ends the text with a NUL; compare the padded field bytes.
  size_t used = std::strlen(text);
  // For a length of 10 and the text "AB", used is 2 and eight blanks follow. Without them,
  // whatever lay behind the NUL would make equal values compare as different.
  if (used < static_cast<size_t>(length)) std::memset(text + used, ' ', static_cast<size_t>(length) - used);
  std::memcpy(value, text, static_cast<size_t>(length));
}

void writeValue(int32_t file, int32_t field, int32_t type, int32_t length, const uint8_t* value) {
  if (isNumeric(type)) {
    Set_Field_BCD(file, field, reinterpret_cast<const NUMBER_T*>(value));
    return;
  }
  char text[VALUE_BUFFER + 1];
  std::memcpy(text, value, static_cast<size_t>(length));
  text[length] = 0;
  Set_Field_Value(file, field, text, 0, length, 0);
}

// Rereads of the open shared files with an active record, in ascending order.
void rereadFiles() {
  // Nothing is reread unless multiuser locking is on, and an error left by the caller stops the
  // work before any mark is reset.
  if (!(optRuntimeFlags & OPT_MULTIUSER_LOCKING) || errState.pending) return;
  for (int32_t file = 1; file <= API_MAX_FILES; ++file) apiSetTouched(file, TOUCHED_NO);
  for (int32_t i = 0; i < apiOpenFileCount() && !errState.pending; ++i) {
    int32_t file = apiOpenFileAt(i);
    FILE_RECORD_T* r = apiGetFileRecord(file);
    if (!r || !hasActiveRecord(file)) continue;
    if (Get_Attribute(file, 0, 0, MX_FILE_MODE) & FMODE_NO_REREAD) continue;
    if (Get_Attribute(file, 0, 0, MX_FILE_MULTIUSER) != 1 || errState.pending) continue;
    // A driver without this entry is not called, yet its file is still marked as reread below.
    if (r->table->FileReread) drvOp<DRV_FILE_T>(r->table->FileReread)(file);
    // A failure also ends the loop, so the files after this one keep TOUCHED_NO.
    if (errState.pending) {
      // The failed file is marked and cleared; its error stays pending.
      Set_Attribute(file, 0, 0, MX_FILE_TOUCHED, TOUCHED_YES);
      Clear(file);
    } else {
      Set_Attribute(file, 0, 0, MX_FILE_TOUCHED, TOUCHED_TWICE);
    }
  }
}
}  // namespace

// Puts the child's value into the parent's related field. True means the parent was written and
// has to be found again. False means either that its record already matches or that an error is
// pending, so callers must check errState as well.
bool apiRelateField(int32_t childFile, int32_t childField, int32_t parentFile, int32_t parentField) {
  int32_t childType = Get_Attribute(childFile, childField, 0, MX_FIELD_TYPE);
  int32_t childLength = Get_Attribute(childFile, childField, 0, MX_FIELD_LENGTH);
  int32_t parentType = Get_Attribute(parentFile, parentField, 0, MX_FIELD_TYPE);
  int32_t parentLength = Get_Attribute(parentFile, parentField, 0, MX_FIELD_LENGTH);
  if (errState.pending) return false;
  // String and overlap fields may be mixed, but a numeric field does not relate to a date field,
  // although both travel as NUMBER_T.
  if (childType != parentType && !(isStringLike(childType) && isStringLike(parentType))) {
    apiPostError(REL_ERR_INCOMPATIBLE, nullptr);
    return false;
  }
  // Lengths matter for text alone, since numbers are converted through NUMBER_T whatever their
  // stored size.
  if (!isNumeric(childType) && !isNumeric(parentType) && childLength != parentLength) {
    apiPostError(REL_ERR_LENGTHS_DIFFER, nullptr);
    return false;
  }
  if (!isNumeric(childType) && (childLength < 0 || childLength > VALUE_BUFFER)) {
    apiPostError(REL_ERR_INCOMPATIBLE, nullptr);
    return false;
  }
  uint8_t childValue[VALUE_BUFFER];
  // Both buffers start as zeros, so bytes that a read leaves unset cannot upset the comparison.
  std::memset(childValue, 0, sizeof childValue);
  readValue(childFile, childField, childType, childLength, childValue);
  if (errState.pending) return false;
  size_t compared = isNumeric(childType) ? sizeof(NUMBER_T) : static_cast<size_t>(childLength);
  // The write is skipped only for an active, unchanged parent record that already holds the value.
  // A record number relation (field 0) is not compared and always leads to a new find.
  if (parentField != 0 && Get_Attribute(parentFile, 0, 0, MX_FILE_CHANGED) == 0 && hasActiveRecord(parentFile)) {
    uint8_t parentValue[VALUE_BUFFER];
    std::memset(parentValue, 0, sizeof parentValue);
    readValue(parentFile, parentField, parentType, parentLength, parentValue);
    if (errState.pending) return false;
    if (std::memcmp(childValue, parentValue, compared) == 0) return false;
  }
  writeValue(parentFile, parentField, parentType, parentLength, childValue);
  return true;
}

// Finds the parent by the values already placed in its record. After a failure the parent is
// cleared, so no half-filled record stays behind. An ordinary "not found" is then forgotten and
// the walk goes on, while other errors stop it.
void apiRelateFind(int32_t parent, int32_t index) {
  Find(parent, index, FIND_MODE_EQUAL);
  if (errState.pending) {
    uint16_t number = errState.number;
    if (number == ERR_NOT_FOUND || number == ERR_NOTHING_BEFORE || number == ERR_NOTHING_AFTER)
      apiClearErrors();
    Clear(parent);
  }
  if (!errState.pending && hasActiveRecord(parent)) apiSetTouched(parent, TOUCHED_TWICE);
}

// Works in three passes: list the distinct parents, write the child's values into them, then find
// each parent and walk on to its own parents. All values are written before the first find, so a
// parent related through two fields has both in place when its index is searched.
void apiRelateWalk(int32_t file, bool find) {
  if (errState.pending) return;
  int32_t count = 0;
  RELATED_ENTRY_T* entries = readEntries(file, &count);
  if (!entries) return;
  auto* parents = static_cast<PARENT_T*>(std::calloc(static_cast<size_t>(count), sizeof(PARENT_T)));
  if (!parents) {
    std::free(entries);
    apiPostError(DBERR_OUT_OF_MEMORY, nullptr);
    return;
  }
  int32_t parentCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t p = static_cast<int32_t>(entries[i].parentFile);
    if (parentOf(parents, parentCount, p)) continue;
    // The first relation to a parent decides its index. With relations to fields 2 and 5 of file
    // 7, there is one entry with index -2. A relation to the record number gives 0.
    parents[parentCount++] = {p, -static_cast<int32_t>(entries[i].parentField), false};
  }
  for (int32_t i = 0; i < count && !errState.pending; ++i) {
    if (!qualifies(entries[i])) continue;
    if (apiRelateField(file, static_cast<int32_t>(entries[i].field), static_cast<int32_t>(entries[i].parentFile),
                       static_cast<int32_t>(entries[i].parentField)))
      parentOf(parents, parentCount, static_cast<int32_t>(entries[i].parentFile))->findAgain = true;
  }
  for (int32_t i = 0; i < count && !errState.pending; ++i) {
    // Checked again because the marks change during this pass. A second relation to the same
    // parent fails here, as does a parent reached meanwhile through a deeper call.
    if (!qualifies(entries[i])) continue;
    PARENT_T* p = parentOf(parents, parentCount, static_cast<int32_t>(entries[i].parentFile));
    // Marked before the recursive call, so that a relation leading back to this file does not
    // qualify.
    apiSetTouched(p->file, TOUCHED_YES);
    if (find) {
      if (p->findAgain) {
        apiRelateFind(p->file, p->index);
        p->findAgain = false;
      } else {
        // The record in the buffer already matches the child, so it counts as found without a new
        // search.
        apiSetTouched(p->file, TOUCHED_TWICE);
      }
    }
    if (!errState.pending) apiRelateWalk(p->file, find);
  }
  // Errors end the loops rather than return, so both arrays are freed on every path from the
  // passes above.
  std::free(parents);
  std::free(entries);
}

void Relate(int file) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  if (!dboOpenRecord(file, "Relate")) return;
  apiSetAllTouched(TOUCHED_NO);
  // The starting file is marked too, which keeps its ancestors from walking back into it.
  apiSetTouched(file, hasActiveRecord(file) ? TOUCHED_TWICE : TOUCHED_YES);
  apiRelateWalk(file, true);
}

// The reverse of Relate: values go from the parents into the child, field by field. It stops at
// the first error, and fields copied before that keep their new values.
void Attach(int32_t file) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  int32_t fields = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS);
  for (int32_t field = 1; field <= fields && !errState.pending; ++field) {
    int32_t parent = Get_Attribute(file, field, 0, MX_FIELD_RELATED_FILE);
    int32_t parentField = Get_Attribute(file, field, 0, MX_FIELD_RELATED_FIELD);
    if (errState.pending) break;
    // Fields without a relation, relations of a file to itself and parents that are not open are
    // passed over without an error.
    if (parent <= 0 || parent == file || parent > API_MAX_FILES || !apiGetFileRecord(parent)) continue;
    int32_t childType = Get_Attribute(file, field, 0, MX_FIELD_TYPE);
    int32_t childLength = Get_Attribute(file, field, 0, MX_FIELD_LENGTH);
    int32_t parentType = Get_Attribute(parent, parentField, 0, MX_FIELD_TYPE);
    int32_t parentLength = Get_Attribute(parent, parentField, 0, MX_FIELD_LENGTH);
    if (errState.pending) break;
    bool numbers = childType == parentType && isNumeric(childType);
    // The length limits here protect the stack buffer below, as readValue and writeValue do not
    // check them.
    bool texts = (childType == parentType || (isStringLike(childType) && isStringLike(parentType))) &&
                 !isNumeric(childType) && !isNumeric(parentType) && childLength == parentLength &&
                 parentLength >= 0 && parentLength <= VALUE_BUFFER;
    if (!numbers && !texts) {
      apiPostError(REL_ERR_INCOMPATIBLE, nullptr);
      break;
    }
    uint8_t value[VALUE_BUFFER];
    std::memset(value, 0, sizeof value);
    readValue(parent, parentField, parentType, parentLength, value);
    if (!errState.pending) writeValue(file, field, childType, childLength, value);
  }
  // The attribute calls name themselves as the source of this error. It is posted again so that
  // the message names Attach and the child file.
  if (errState.pending && errState.number == DBERR_FILE_NOT_OPEN) {
    char context[API_CONTEXT_SIZE];
    apiFormatFileContext(context, "Attach", file);
    apiClearErrors();
    apiPostError(DBERR_FILE_NOT_OPEN, context);
  }
}

void apiRereadAll() {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  rereadFiles();
}

void Reread() {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  // Unlike apiRereadAll, this opens a transaction first and leaves it open for the caller to end.
  // If opening fails, the pending error makes rereadFiles return at once.
  Begin_Transaction();
  rereadFiles();
}
