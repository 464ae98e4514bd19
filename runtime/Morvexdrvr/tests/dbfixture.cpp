/*
 * Gives database tests a fake driver and a clean starting state. The driver's operations write
 * their arguments into one shared record and answer from values a test puts there beforehand, so a
 * test sets the answers, calls the interface, then reads what arrived. Files opened through the
 * fixture point at the fake driver's table. The same reset runs before and after each test because
 * the record, the registered files and the errors are shared by the whole process.
 */
#include "dbfixture.h"

#include <cstdlib>
#include <fstream>

#include "dbstruct.h"
#include "fileio.h"
#include "filelist.h"

FAKE_DRIVER_T fake;

namespace {
void remember(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value, int32_t flag) {
  ++fake.calls;
  fake.file = file, fake.a = a, fake.b = b, fake.id = id, fake.value = value, fake.flag = flag;
}

int32_t fakeGetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t flag) {
  remember(file, a, b, id, 0, flag);
  if (id == MX_FILE_RECNUM_TABLE_TYPE) return fake.recnumTableType;
  // Adding 1000 makes the answer show which id arrived: id 5 gives 1005.
  return 1000 + id;
}

void fakeGetString(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer, int32_t size,
                   int32_t flag) {
  // The buffer size is recorded as the value, since a string read has no value of its own.
  remember(file, a, b, id, size, flag);
  const char* answer = "driver text";
  if (id == MX_FILE_PHYSICAL_NAME) answer = fake.physicalName;
  if (id == MX_FIELD_NAME) {
    answer = fake.fieldName;
    // The error is posted, but the name is still written below, so callers meet an error together
    // with a filled buffer.
    if (fake.errorOnFieldName) apiPostError(fake.errorOnFieldName, "field name failed");
  }
  std::snprintf(buffer, size, "%s", answer);
}

void fakeSetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value, int32_t flag) {
  remember(file, a, b, id, value, flag);
}

void fakeSetString(int32_t file, int32_t a, int32_t b, int32_t id, const char* text, int32_t flag) {
  remember(file, a, b, id, 0, flag);
  fake.text = text;
}

int32_t fakeFieldGetString(int32_t, int32_t field, char* buffer, int32_t, int32_t) {
  std::strcpy(buffer, field == 0 ? fake.recordNumber : "");
  return static_cast<int32_t>(std::strlen(buffer));
}

int32_t fakeServerName(int32_t index, char* buffer, int32_t size) {
  // A null buffer asks for the count alone, which is 3 whatever the index.
  if (buffer) std::snprintf(buffer, size, "server%d", index);
  return 3;
}
}  // namespace

DRIVER_TABLE_T fakeTable = [] {
  DRIVER_TABLE_T t{};
  std::strcpy(t.name, "FAKE");
  std::strcpy(t.suffix, "FAK");
  t.AttributeGetNumeric = fakeGetNumeric;
  t.AttributeGetString = fakeGetString;
  t.AttributeSetNumeric = fakeSetNumeric;
  t.AttributeSetString = fakeSetString;
  t.FieldGetString = fakeFieldGetString;
  t.GetServerName = fakeServerName;
  return t;
}();

DB_TEST_DIR_T::DB_TEST_DIR_T() {
  char tmpl[] = "/tmp/vxdbXXXXXX";
  path = mkdtemp(tmpl);
  // The temporary stream closes at the end of this statement, so the zeros are on disk before
  // anything opens the list.
  std::ofstream(path + "/filelist.cfg", std::ios::binary) << std::string((FL_LAST_ENTRY + 1) * sizeof(FILELIST_ENTRY_T), '\0');
  fioInit();
  pathSetSearchList(path.c_str());
}

DB_TEST_DIR_T::~DB_TEST_DIR_T() {
  // Closes the file list before its directory is removed.
  flClose();
  pathFreeSearchList();
  std::system(("rm -rf '" + path + "'").c_str());
}

void DbTest::dbResetAll() {
  flClose();
  apiFreeErrorStack(apiCurrentErrorStack());
  apiClearErrors();
  errClear();
  apiResetFiles();
  apiResetAttributes();
  drvClear();
  apiProgressStart(nullptr, 0, 0);  // a copy test leaves its progress callback set
  // This leaves the text pointers null, and the fake operations copy from them, so the defaults
  // below must follow.
  fake = FAKE_DRIVER_T{};
  fake.physicalName = "cust.dat";
  fake.fieldName = "NAME";
  fake.recordNumber = "42";
}

FILE_RECORD_T* DbTest::openFake(int32_t file) {
  // Records come from an array of eight in the fixture, so a test can open at most eight files.
  FILE_RECORD_T* r = &records[used++].record;
  *r = FILE_RECORD_T{};
  r->table = &fakeTable;
  apiRegisterFile(file, r);
  return r;
}

std::string pendingText() { return errState.pending ? errState.extra : ""; }
