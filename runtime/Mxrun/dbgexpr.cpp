// The debugger's expression service: evaluate a text while the program is
// stopped and hand back its value as text, or the error text.
#include <cstring>

#include "dbglink.h"
#include "expr.h"
#include "mxerror.h"
#include "mxrun.h"
#include "valhooks.h"
#include "value.h"

namespace {
const char UNSUPPORTED_TEXT[] = "Unsupported return type for debugger runtime-expression";
const char UNKNOWN_ERROR_TEXT[] = "unknown error while evaluating expression";
// Passed as the wanted type so that the result keeps whatever type the expression yields.
enum : int32_t { ANY_TYPE = -1 };

// The result buffer must hold DBG_RESULT_MAX + 1 bytes: longer text is cut at the maximum and a
// NUL is added.
void copyResult(char* result, const char* text, int32_t length) {
  if (length < 0) length = 0;
  if (length > int32_t(DBG_RESULT_MAX)) length = DBG_RESULT_MAX;
  if (length) std::memcpy(result, text, size_t(length));
  result[length] = 0;
}
}  // namespace

int32_t dbgEvaluateExpression(const char* text) {
  expEvalTextAs(text, ANY_TYPE);
  return valReg.type;
}

void dbgServeExpression(const char* text, char* result) {
  // The attached mark stays 0 during the evaluation and is set to 1 once the result is ready.
  if (dbgShared) dbgShared->attached = 0;
  int32_t savedCall = expEngine.expressionCall;
  expEngine.expressionCall = 1;
  errClear();
  int32_t type = dbgEvaluateExpression(text);
  if (dbgShared) dbgShared->resultType = type;
  bool failed = false;
  const char* answer = nullptr;
  int32_t length = 0;
  if (!errState.pending && dbgErrorText()[0] == 0) {
    // These types are answered with a fixed text and marked as failed, without posting an error.
    if (type == TYPE_STRUCT || type == TYPE_ARRAY || type == TYPE_ROWID) {
      answer = UNSUPPORTED_TEXT;
      length = int32_t(sizeof UNSUPPORTED_TEXT - 1);
      failed = true;
    } else {
      if (type != TYPE_STRING) {
        // The value is converted in place in valReg. If that fails, answer stays null and the
        // pending error is reported below.
        valHooks.convert(type, TYPE_STRING);
        valReg.type = TYPE_STRING;
        if (!errState.pending) valSetTextLength();
      }
      if (!errState.pending) {
        answer = valReg.text ? valReg.text : "";
        length = valReg.text ? valReg.textLength : 0;
      }
    }
  }
  if (errState.pending) {
    failed = true;
    // The report only writes the debugger's error text: an error the
    // debugger's expression made ends nothing of the program's run.
    uint8_t stop = vm.stop, fatalReported = vm.fatalReported;
    vmReportError();
    vm.stop = stop;
    vm.fatalReported = fatalReported;
    answer = dbgErrorText()[0] ? dbgErrorText() : UNKNOWN_ERROR_TEXT;
    length = int32_t(std::strlen(answer));
  } else if (!answer) {
    // Reached when no error is pending but the debugger's error text was filled during evaluation;
    // that text becomes the answer.
    failed = true;
    answer = dbgErrorText();
    length = int32_t(std::strlen(answer));
  }
  copyResult(result, answer, length);
  if (dbgShared) {
    if (failed) dbgShared->evaluationFailed = 1;
    dbgShared->attached = 1;
  }
  expEngine.expressionCall = savedCall;
  // Clears any error the evaluation left, so the stopped program does not resume with it.
  errClear();
}
