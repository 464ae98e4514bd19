// Loading of libraries by their Windows file name. A name such as
// "QUILLPRESS.DLL" maps to "libquillpress.so" (a name in that form stands for
// itself), which is looked for only in
// the runtime's library directories: the absolute directories listed in the
// setting VX_LIBRARY_PATH (separated by ':') and then the directory of the
// runtime library itself. The current directory is never searched.
#pragma once
#include <cstddef>

// The Linux file name of a Windows library name ("QUILLPRESS.DLL" ->
// "libquillpress.so"); false when the name is empty or names a directory.
bool platModuleFileName(const char* name, char* out, size_t size);

// The file name of the loaded library or program that holds `address`, as
// dladdr names it (the program by the name it was started with); false when
// no loaded object holds it. Unlike dladdr it does not walk the object's
// symbol table, which costs the runtime library tens of microseconds a call.
bool platModulePathOf(const void* address, char* out, size_t size);

// The directory of the runtime library itself (absolute, without a
// trailing "/"); false when it cannot be told.
bool platRuntimeDirectory(char* out, size_t size);

// For a program installed as <prefix>/bin/NAME: unless VX_LIBRARY_PATH is
// set, sets it to <prefix>/lib, where the program's libraries lie.
void platUseLibrariesBesideProgram();

// True when a library of that Windows name ("VEXCORE.DLL") is loaded in the
// process, by whatever path or loader it came.
bool platModuleInProcess(const char* name);

// Loads the library; null when it is not found in the library directories.
void* platLoadModule(const char* name);
void platFreeModule(void* module);
// The address of an export; null when the library has none of that name.
void* platModuleSymbol(void* module, const char* symbol);
