// Structure operations of the database interface: starting, ending,
// abandoning and copying the definition of a file, adding and removing its
// fields and indexes, and the progress reports of long operations with the
// engine's message texts.
//
// A structure is named by a restructure handle: API_RESTRUCTURE_BASE - n for
// the open file n, -k for a new file meant to take number k. Every operation
// returns at once while the interface is disabled and, except
// Structure_Abort, while an error is pending. A handle without a record is
// 72 with the operation's context.
#pragma once
#include <cstdint>

#include "dbops.h"

enum STRUCT_ERROR : uint16_t {
  STRUCT_ERR_NO_FREE_NUMBER = 4102,  // all 4095 file numbers are open
  STRUCT_ERR_NUMBER_OPEN = 4104,     // the number of a new structure is open
  STRUCT_ERR_NOT_STRUCTURE = 4110,   // not a restructure handle
  STRUCT_ERR_TARGET_HAS_DATA = 4292, // a structure copied into a file with records
};

// Positive *handle: the open file (66 when its mode forbids changes) becomes
// a structure; on success *handle becomes API_RESTRUCTURE_BASE - n. 0 or -k:
// a new structure of the named driver (4103 without one); 0 takes the lowest
// number that is not open (4102 when none), -k needs k not open (4104).
void Structure_Start(int32_t* handle, const char* driver);
// Applies the structure (4110 when the handle is not a restructure handle);
// flags and directory are the driver's.
void Structure_End(int32_t handle, int32_t flags, const char* directory, DB_PROGRESS_T progress);
// Abandons the structure; runs while an error is pending.
void Structure_Abort(int32_t handle);
// Copies the definition of source into the target structure attribute by
// attribute, so that it works across drivers: values the target's driver
// does not support (4097) are skipped; a target file that holds records is
// 4292.
void Structure_Copy(int32_t source, int32_t target);
// Position 0 .. field count + 1 (else 4099); answers the new field's number.
int32_t Create_Field(int32_t handle, int32_t position);
// Field 1 .. field count, else 77.
void Delete_Field(int32_t handle, int32_t field);
// Answers the new index's number.
int32_t Create_Index(int32_t handle);
// An index from 1 that has segments, else 4099.
void Delete_Index(int32_t handle, int32_t index);

// ---- Progress and the engine's message texts --------------------------------

enum : int32_t {
  PROGRESS_MESSAGES = 16,
  PROGRESS_STEP_KIND = 8,      // a step: the text is "count,total"
  MSG_RECORDS_COPIED = 6,
};

// The text of message n (the start-up replacement when one is set, else the
// default) and its kind; n outside 0..15 selects message 0.
const char* apiGetOptionString(int32_t n);
uint16_t apiGetOptionNumber(int32_t n);
// Message n's text with each conversion ("%s", "%d", "%ld", ...) replaced by
// the next of `args` in turn and "%%" by "%"; the text is never used as a
// format, so a replaced text cannot read beyond its arguments.
void apiFormatOptionText(int32_t n, char* out, uint32_t size, const char* const* args, int32_t count);
// Keeps the callback and the total, and answers the callback's answer to
// message n (0 without a callback).
int16_t apiProgressStart(DB_PROGRESS_T progress, int32_t total, int32_t n);
// Reports "count,total" (kind 8); a non-zero answer posts 4121. Answers the
// callback's answer, 0 without a callback.
int16_t apiProgressStep(int32_t count);
