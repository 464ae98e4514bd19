// What the database interface takes from its neighbours: the runtime core's
// NUMBER and date text, collating sequence, growable buffers, format settings
// and search list, and the database layer's file list, transaction state,
// compatibility layer and field reads.
#pragma once
#include <cstdint>

// ---- NUMBER and dates -----------------------------------------------------

#include "datetime.h"
#include "number.h"

// ---- Collating sequence ---------------------------------------------------

const uint8_t* collateGetTable();  // 256 weights

// ---- Growable buffers, format settings and the search list ---------------

#include "mxbuffer.h"
#include "mxini.h"
#include "mxlocale.h"

// Readers of the format settings for the database attributes.
int32_t fioGetLockDelay();
int32_t fioGetLockTimeout();
bool fioGetCommitWrites();
char dateGetSeparator();
char numGetDecimalSeparator();
char numGetThousandsSeparator();
int32_t dateGetEpoch();
bool optGetReread();

// Rebuilds the directory search list from a ";"-separated text; -1 when
// memory runs out.
int pathSetSearchList(const char* text);
// A name starts a walk over the search list, null continues it; the empty
// name gives each directory itself; null at the end.
const char* pathNextCandidate(const char* name);

// ---- Database layer: file list ---------------------------------------------

#include "filelist.h"

// ---- Database layer: transactions -----------------------------------------

int16_t txNestingCount();  // MX_TRAN_COUNT, 0 = none
bool txIsAborting();       // MX_TRANSACTION_ABORT

// ---- Database layer: compatibility layer for older drivers ---------------

struct DRIVER_TABLE_T;
void compatBindFile(int32_t file, const char* driverName);
void compatForgetFile(int32_t file);
// The wrappers the layer puts into slots 30 to 33 of the tables it serves.
int32_t compatAttributeGetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t flag);
void compatAttributeGetString(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer,
                              int32_t size, int32_t flag);
void compatAttributeSetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value,
                               int32_t flag);
void compatAttributeSetString(int32_t file, int32_t a, int32_t b, int32_t id, const char* text,
                              int32_t flag);

// ---- Database layer: field values ------------------------------------------

// The field of the current record as text (length 0: whole field); answers
// the bytes delivered.
int32_t Get_Field_Value(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length);
