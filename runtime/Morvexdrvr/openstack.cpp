// The open-file stack: a program's open files hidden or kept while a chained
// program runs, and put back afterwards.
#include <cstdlib>
#include <cstring>

#include "dbops_priv.h"
#include "dbstubs.h"
#include "mxerror.h"

namespace {
struct OPEN_FRAME_T {
  OPEN_FRAME_T* previous;
  FILE_RECORD_T* open[API_MAX_FILES + 1];
};
OPEN_FRAME_T* topFrame;
}  // namespace

void apiPushOpenFiles(int mode) {
  if (apiIsDisabled()) return;
  if (mode != 0 && mode != 1) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  auto* frame = static_cast<OPEN_FRAME_T*>(std::calloc(1, sizeof(OPEN_FRAME_T)));
  if (!frame) {
    apiPostError(DBERR_OUT_OF_MEMORY, nullptr);
    return;
  }
  apiCopyOpenTable(frame->open);
  frame->previous = topFrame;
  topFrame = frame;
  if (mode == 0) {
    static FILE_RECORD_T* const none[API_MAX_FILES + 1] = {};
    apiReplaceOpenTable(none);
  }
}

namespace {
void popFrame(int mode) {
  OPEN_FRAME_T* frame = topFrame;
  topFrame = frame->previous;
  if (mode == 0) {
    // The files the chained program opened are closed; the frame's come back.
    for (int32_t file = API_MAX_FILES; file >= 1; --file) {
      FILE_RECORD_T* r = apiGetFileRecord(file);
      if (r && frame->open[file] != r) Close(file);
    }
  }
  if (mode == 1) {
    FILE_RECORD_T* current[API_MAX_FILES + 1];
    apiCopyOpenTable(current);
    apiReplaceOpenTable(current);
  } else {
    apiReplaceOpenTable(frame->open);
  }
  std::free(frame);
}
}  // namespace

void apiPopOpenFiles(int mode) {
  if (apiIsDisabled()) return;
  if (mode < 0 || mode > 2) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  if (!topFrame) {
    apiPostError(OFS_ERR_NOTHING_PUSHED, nullptr);
    return;
  }
  popFrame(mode);
}

void apiDropOpenFrames() {
  // Each frame's hidden files come back so that the closing of all files
  // reaches them too.
  while (topFrame) popFrame(0);
}

int32_t apiOpenFrameDepth() {
  int32_t depth = 0;
  for (OPEN_FRAME_T* f = topFrame; f; f = f->previous) ++depth;
  return depth;
}
