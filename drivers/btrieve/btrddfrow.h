// The dictionary files' record layer, shared by the dictionary reader
// (btrddf.cpp) and writer (btrddfwrite.cpp): gets, inserts and deletes on a
// dictionary table's record and key buffers, and the byte helpers of its rows.
#pragma once
#include <cstdint>
#include <string>

#include "btrdrv.h"

namespace ddfrow {
uint16_t get16(const uint8_t* p);
uint32_t get32(const uint8_t* p);
void put16(uint8_t* p, uint32_t v);
// The text of `length` bytes without trailing blanks and zeros.
std::string trimmedText(const uint8_t* p, size_t length);
// The text blank-padded (or cut) to `length` bytes.
void padInto(uint8_t* p, size_t length, const std::string& text);
std::string upper(std::string s);
BTR_CONNECTION_T* connectionOf(const BTR_TABLE_T* table);
const uint8_t* clientOf(const BTR_TABLE_T* table);

// A get on the dictionary table into its record buffer; the key buffer holds
// the key value on entry and the engine's answer afterwards. The status.
// The bytes of the buffer past a shorter row are zero, never the rest of the
// row before; `answered` (when given) receives the row's length.
int16_t rowGet(BTR_TABLE_T* t, uint16_t operation, int8_t keyNumber, uint16_t* answered = nullptr);
int16_t rowInsert(BTR_TABLE_T* t, int32_t recordLength);
// Deletes the record the last get found.
int16_t rowDelete(BTR_TABLE_T* t);
// The key buffer holding a 16-bit id, or a name blank-padded to 20 bytes.
void keyInt(BTR_TABLE_T* t, uint16_t value);
void keyName(BTR_TABLE_T* t, const std::string& name);
// Whether a get's status means that no (further) row is there.
bool endStatus(int16_t status);
// The table's connection's open dictionary of the slot; null with 72.
BTR_TABLE_T* dictionaryTable(const BTR_TABLE_T* t, int32_t slot);
// The dictionary name of a table: its model name, else the kept one.
std::string nameOf(const BTR_TABLE_T* t);
}  // namespace ddfrow
