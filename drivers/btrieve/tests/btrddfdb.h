// Dictionary files and data files of the record manager made by test code:
// FILE.DDF, FIELD.DDF and INDEX.DDF with the keys the driver expects, their
// rows, and a table's data file whose keys follow its dictionary rows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A FIELD.DDF row.
struct DdfColumn {
  uint16_t id;
  std::string name;
  uint8_t type;
  uint16_t offset;
  uint16_t length;
  uint8_t decimals = 0;
  uint16_t flags = 0;
};

// An INDEX.DDF row: the key's part `part` (0-based) on the column `fieldId`.
struct DdfKeyPart {
  uint16_t fieldId;
  uint16_t key;
  uint16_t part;
  uint16_t flags = 0;
};

struct DdfTable {
  uint16_t fileId;
  std::string name;
  std::string location;
  std::vector<DdfColumn> columns;
  std::vector<DdfKeyPart> keys;
  uint8_t flags = 0;
};

// One key segment of a data file's definition.
struct KeySeg {
  uint16_t position;  // 1-based
  uint16_t length;
  uint16_t flags;
  uint8_t type;
  uint8_t key;
};

// Creates the three dictionary files in the folder, owned under `owner`
// (none when empty); 0 or the engine's status.
int16_t ddfCreate(const std::string& folder, const std::string& owner);
// Adds the table's rows (FILE.DDF, FIELD.DDF, INDEX.DDF); 0 or the status.
int16_t ddfAddTable(const std::string& folder, const std::string& owner, const DdfTable& table);
// Creates a data file of the record length with the key segments, owned
// under `owner` when it is not empty.
int16_t rmCreateFile(const std::string& path, uint16_t recordLength, const std::vector<KeySeg>& segments,
                     const std::string& owner = "", uint16_t fileFlags = 0);
// The key segments the table's dictionary rows describe.
std::vector<KeySeg> keySegmentsOf(const DdfTable& table);
// Inserts a record into the file (opened under `owner`); 0 or the status.
int16_t rmInsert(const std::string& path, const std::string& owner, const std::vector<uint8_t>& record);
// A customer table of three columns ("ID", "ORDER DATE", "NAME") with a
// unique key on ID and a key with duplicates on NAME, data file CUSTOMER.BTR.
DdfTable customerTable(uint16_t fileId = 1);

#include "btrfixture.h"

// A file-mode database in the test's folder: the dictionary files owned
// under the configured dictionary owner name, the customer table's rows and
// its data file; logins open the dictionaries.
class DdfTest : public BtrTest {
 protected:
  void SetUp() override;
  // FileOpen of the name under file number `file`: the table, or null with
  // the error pending.
  BTR_TABLE_T* open(const std::string& name, int32_t file = 5, int32_t mode = 0);
  // The three FILE.DDF columns of every row: "id name location" lines.
  std::string fileRows();

  DdfTable customer_;
};
