// Every export with arguments it takes as valid, what it answers before a
// document is begun (state 0), while one is built (1) and after it ended
// (2), and the calls that prepare it (a section opened for the section
// exports, a finished page for the print).
#pragma once
#include <vector>

#include "print/quillet/tests/qlstdcall.h"

// A dialog the export shows where its state allows it.
enum QL_CASE_DIALOG : int { QL_NO_DIALOG = 0, QL_SETUP_DIALOG = 1, QL_PRINT_DIALOG = 2 };

struct QL_EXPORT_CASE_T {
  QL_CALL_T call;
  int32_t answer[3];                 // in states 0, 1, 2
  std::vector<QL_CALL_T> prepare;    // run before the call, in the same state
  int dialog = QL_NO_DIALOG;
};

const std::vector<QL_EXPORT_CASE_T>& qlExportCases();

// The buffer GetCurrentDevice writes into (64 bytes).
char* qlDeviceBuffer();
