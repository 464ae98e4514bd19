// Progress reports of long operations (record copies, restructures, index
// rebuilds) to a callback of the caller, and the engine's message texts
// that start-up settings can replace.
#include <cstdio>
#include <cstring>

#include "dbstruct.h"
#include "drvmgr.h"
#include "mxerror.h"

namespace {
// Looks up numbered message texts, fills in their arguments and reports progress to one callback.
// A text set in the engine settings takes precedence over the built-in one, but the kind still
// comes from the table. Starting stores the callback and total in shared state that each later
// step reads, so a new start replaces the operation before it.
struct MESSAGE_T {
  const char* text;
  uint16_t kind;
};

const MESSAGE_T messages[PROGRESS_MESSAGES] = {
    {"No message", 0},
    {"Resizing Header", 1},
    {"Percent Complete", 7},
    {"Copying records", 1},
    {"Unable to delete file %s", 6},
    {"Unable to write .TAG file for datafile %s", 6},
    {"Records Copied", 7},
    {"Buffering %ldK", 0},
    {"Reading %ld records", 1},
    {"Records Read", 7},
    {"File %s is empty", 1},
    {"Creating index: %s", 1},
    {"Allocation Error!  File %s record count changed from %ld to %ld", 6},
    {"Index #%ld", 1},
    {"Duplicate record detected in file %s, index %d", 6},
    {"No active records found", 0},
};

struct PROGRESS_STATE_T {
  DB_PROGRESS_T callback;
  int32_t total;
};
PROGRESS_STATE_T progressState;

// Numbers outside the table fall back to entry 0, so the lookups cannot run past its end.
int32_t messageNumber(int32_t n) { return n >= 0 && n < PROGRESS_MESSAGES ? n : 0; }

// Length of the conversion at p ("%s", "%ld", "%5d", ...), 0 when p starts none.
size_t conversionLength(const char* p) {
  // Starts behind the percent sign. For "%5d" the digit moves i to 2 and the d ends it, giving
  // length 3.
  size_t i = 1;
  while (p[i] && std::strchr("-+ #0123456789.", p[i])) ++i;
  while (p[i] == 'l' || p[i] == 'h') ++i;
  // The end of the text is tested first because strchr would also match the terminating zero.
  return p[i] && std::strchr("sdiuxXc", p[i]) ? i + 1 : 0;
}
}  // namespace

const char* apiGetOptionString(int32_t n) {
  n = messageNumber(n);
  const char* replaced = drvEngineText(n);
  return replaced ? replaced : messages[n].text;
}

uint16_t apiGetOptionNumber(int32_t n) { return messages[messageNumber(n)].kind; }

// Arguments are strings whatever the conversion says: "%ld" and "%s" are both replaced by the next
// text, and width and precision have no effect. A replaced message therefore never reaches printf
// as a format.
void apiFormatOptionText(int32_t n, char* out, uint32_t size, const char* const* args, int32_t count) {
  if (!out || size == 0) return;
  const char* p = apiGetOptionString(n);
  uint32_t used = 0;
  int32_t next = 0;
  auto put = [&](const char* s, size_t length) {
    // One byte is held back for the terminator; longer output is cut.
    for (size_t i = 0; i < length && used + 1 < size; ++i) out[used++] = s[i];
  };
  while (*p) {
    size_t conversion = *p == '%' ? conversionLength(p) : 0;
    if (p[0] == '%' && p[1] == '%') {
      put("%", 1);
      p += 2;
    } else if (conversion) {
      // A conversion without an argument yields nothing, yet still counts as one.
      const char* arg = next < count && args && args[next] ? args[next] : "";
      ++next;
      put(arg, std::strlen(arg));
      p += conversion;
    } else {
      put(p, 1);
      ++p;
    }
  }
  out[used] = 0;
}

int16_t apiProgressStart(DB_PROGRESS_T progress, int32_t total, int32_t n) {
  // Stored even when null, which silences the later steps.
  progressState.callback = progress;
  progressState.total = total;
  if (!progress) return 0;
  return progress(apiGetOptionString(n), apiGetOptionNumber(n));
}

int16_t apiProgressStep(int32_t count) {
  if (!progressState.callback) return 0;
  char text[32];
  // Step 50 of 200 is sent as "50,200".
  std::snprintf(text, sizeof text, "%ld,%ld", static_cast<long>(count), static_cast<long>(progressState.total));
  int16_t answer = progressState.callback(text, PROGRESS_STEP_KIND);
  // Any nonzero answer stops the operation through a pending error as well as the result.
  if (answer != 0) apiPostError(OPS_ERR_STOPPED, nullptr);
  return answer;
}
