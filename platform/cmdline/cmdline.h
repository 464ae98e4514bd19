// The process command line: one mutable text per process, as the runtime's
// entry reads and cuts it. A launcher sets it before it calls the runtime;
// without that it is built from the process's own arguments.
#pragma once
#include <string>

// The process's own copy of the command line. The caller may write into it
// (the entry cuts it after the program path); it stays valid until the next
// platSetCommandLine.
char* platGetCommandLine();

// Replaces the process command line.
void platSetCommandLine(const char* text);

// Joins arguments into one command line: tokens separated by one blank, a
// token holding a blank or a comma (or an empty token) in double quotes.
std::string platBuildCommandLine(int argc, const char* const* argv);
