// Definition files of database files: the field-definition include file
// (".fd", one "#REPLACE" line per field for the compiler) and the definition
// report (".def", the file's settings, fields and indexes on a printable
// page), written through the attribute calls of the interface so that they
// serve every driver, and the report read back into a structure or into a
// file created or restructured from it.
#pragma once
#include <cstdint>

struct sfcbtype;

enum : int32_t { MX_AUX_FILE_FD = 0, MX_AUX_FILE_DEF = 1 };

enum DEF_ERROR : uint16_t {
  DEF_ERR_WRITE_FAILED = 1,      // the file layer failed writing the report
  DEF_ERR_NO_OUTPUT = 32,        // the output file cannot be opened
  DEF_ERR_UNREADABLE = 60,       // the report cannot be opened for reading
  DEF_ERR_NO_LOGICAL_NAME = 4119,
  DEF_ERR_BAD_LINE = 4269,       // a line with the wrong number of words
  DEF_ERR_FD_FAILED = 4283,      // an error while writing the include file
};

// Writes the include file (kind MX_AUX_FILE_FD) or the report
// (MX_AUX_FILE_DEF) of `file`. Attributes come from `file`; the names and the
// number printed from the name file, which is `file` itself when it is open
// and `nameFile` (1 or more, else 4099) when `file` is a structure handle.
// Any other handle or kind is 4099; an empty logical name 4119. The output is
// `name` when given, else the logical name with ".fd" or the root name with
// ".def". Nothing happens while the interface is disabled.
void Output_Aux_File(int32_t file, int32_t nameFile, int32_t kind, const char* name);
// The two writers. The include-file writer posts 4283 at its end when an
// error is pending; the report writer posts 32 when the output cannot be
// opened and 1 when the file layer fails. A password in the login text
// ("PWD=" or "PASSWORD=") is written as "***".
void apiWriteFdFile(int32_t file, int32_t nameFile, const char* path);
void apiWriteDefFile(int32_t nameFile, const char* path, int32_t file);
// The login text as the report prints it: the value of every PWD= and
// PASSWORD= item (any case, up to the next ";") replaced by "***".
void defMaskLogin(const char* text, char* out, int32_t size);

// What the first part of a report gives.
struct DEF_HEADER_T {
  char driver[64];        // "MORVEX" when the report names none
  char root[260];
  char display[260];
  char logical[260];
  int32_t file;
};

// Reads the report on the open input channel into the structure `handle`
// (all of it, deleting every field and index first when `existing`), or
// with `handle` 0 only its header. 4269 for a line with the wrong number of
// words; the attribute errors stay pending except those the reader drops.
void defParse(sfcbtype* channel, int32_t handle, bool existing, DEF_HEADER_T* header);

// Creates or restructures a file from the report `name` (extension ".def"):
// under `file` (the report's number when 0), in `directory` when given (the
// report's root otherwise), through `driver` (the report's when empty).
// An existing file is restructured; only a file that does not exist is
// created, any other open error ends here with the files untouched. 60 when
// the report cannot be read. Its include file is written afterwards.
void Load_Def(int32_t file, const char* name, const char* directory, const char* driver);
// Reads the report into a structure the program started (4110 for another
// handle, 60 when unreadable); a new structure takes the report's root name
// as its physical name.
void apiLoadDefIntoStructure(int32_t handle, const char* name);
