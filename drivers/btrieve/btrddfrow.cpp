/*
 * Moves dictionary rows between a table's buffers and the engine. A caller takes the table from
 * dictionaryTable, fills its key buffer with keyInt or keyName, then calls rowGet and decodes the
 * record buffer with the byte helpers. Gets, inserts and deletes share the table's position block,
 * so a delete depends on the get before it.
 */
#include "btrddfrow.h"

#include <algorithm>
#include <cstring>

#include "btrops.h"

namespace ddfrow {
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before its shift, since a value of 0x80 or more would
// otherwise reach the sign bit of an int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::string trimmedText(const uint8_t* p, size_t length) {
  std::string s(reinterpret_cast<const char*>(p), length);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

void padInto(uint8_t* p, size_t length, const std::string& text) {
  std::memset(p, ' ', length);
  std::memcpy(p, text.data(), std::min(length, text.size()));
}

std::string upper(std::string s) {
  mxbtrStrUpper(s.data());
  return s;
}

BTR_CONNECTION_T* connectionOf(const BTR_TABLE_T* table) { return table ? table->connection : nullptr; }
const uint8_t* clientOf(const BTR_TABLE_T* table) {
  return table && table->connection ? table->connection->client : nullptr;
}

int16_t rowGet(BTR_TABLE_T* t, uint16_t operation, int8_t keyNumber, uint16_t* answered) {
  const uint16_t size = static_cast<uint16_t>(t->def.bufferLength);
  uint16_t length = size;
  int16_t status = mxbtrCallRetry(operation, t->positionBlock, t->def.recordBuffer, &length, t->keyBuffer,
                                  keyNumber, clientOf(t));
  if (status != 0) length = 0;
  else if (length < size) std::memset(t->def.recordBuffer + length, 0, size - length);
  if (answered) *answered = length;
  return status;
}

int16_t rowInsert(BTR_TABLE_T* t, int32_t recordLength) {
  uint16_t length = static_cast<uint16_t>(recordLength);
  return mxbtrCallRetry(BOP_INSERT, t->positionBlock, t->def.recordBuffer, &length, t->keyBuffer, 0, clientOf(t));
}

int16_t rowDelete(BTR_TABLE_T* t) {
  uint16_t length = 0;
  return mxbtrCallRetry(BOP_DELETE, t->positionBlock, nullptr, &length, t->keyBuffer, 0, clientOf(t));
}

void keyInt(BTR_TABLE_T* t, uint16_t value) {
  // Clears the whole key first, so no bytes of an earlier, longer name remain behind the two id
  // bytes.
  std::memset(t->keyBuffer, 0, static_cast<size_t>(t->keyLength));
  put16(t->keyBuffer, value);
}

void keyName(BTR_TABLE_T* t, const std::string& name) {
  std::memset(t->keyBuffer, 0, static_cast<size_t>(t->keyLength));
  padInto(t->keyBuffer, BTR_DDF_NAME_LENGTH, name);
}

bool endStatus(int16_t status) { return status == BST_KEY_NOT_FOUND || status == BST_END_OF_FILE; }

BTR_TABLE_T* dictionaryTable(const BTR_TABLE_T* t, int32_t slot) {
  BTR_CONNECTION_T* c = connectionOf(t);
  BTR_TABLE_T* d = c ? c->dictionary[slot] : nullptr;
  if (!d || !d->fileOpen || !d->def.recordBuffer || !d->keyBuffer) {
    static const char* const names[BTR_DICTIONARIES] = {"FILE.DDF", "FIELD.DDF", "INDEX.DDF"};
    ldrPostError(BTRERR_FILE_NOT_OPEN, names[slot >= 0 && slot < BTR_DICTIONARIES ? slot : 0]);
    return nullptr;
  }
  return d;
}

std::string nameOf(const BTR_TABLE_T* t) { return t->def.name ? t->def.name : t->ddfName; }
}  // namespace ddfrow
