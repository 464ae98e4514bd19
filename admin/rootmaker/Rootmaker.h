// Rootmaker: prepares the web server for the system from its command line,
// one command a run (virtual directories, applications with the ".wso"
// script mapping, the web-service extension entry), with the operations of
// MetabaseOps.h. Problems are shown in message boxes unless -q is given.
#pragma once
#include <string>
#include <vector>

// Exit codes of a run.
enum : int { ROOTMAKER_OK = 0, ROOTMAKER_FAILED = 1, ROOTMAKER_USAGE = 2 };

// The usage text, as one message.
extern const char ROOTMAKER_USAGE_TEXT[];

// The arguments of the command line's text after the program name, split
// at blanks and double quotes; "-q" anywhere sets *quiet and is dropped.
std::vector<std::string> rootmakerSplit(const std::string& text, bool* quiet);

// One run over the text after the program name: COM started for the
// thread, both administration objects created, the command run, all
// released again. Answers the exit code.
int rootmakerRun(const std::string& text);
