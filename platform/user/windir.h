// The per-user window directory: where processes of one user meet (input
// idle marks now). VX_WINDOW_DIR names it, else $XDG_RUNTIME_DIR/vxwin, else
// vxwin-<uid> in the temporary directory ($TMPDIR or /tmp). It is made with
// mode 0700 and refused when it is not a plain directory of this user or
// anyone else may write in it.
#pragma once
#include <string>

// The directory's path; false with ERROR_ACCESS_DENIED when it is refused,
// or with the system's failure when it cannot be made.
bool platWindowDirectory(std::string* path);

// Input idle marks. A parent names a mark (a plain file name) and hands it
// to its child in VX_INPUT_IDLE_MARK; the child's window system writes
// "ui" there when it starts and "idle" when a thread first waits for input
// with nothing queued.
extern const char PLAT_INPUT_IDLE_MARK_SETTING[];
enum PLAT_INPUT_IDLE_STATE { PLAT_IDLE_NONE, PLAT_IDLE_UI, PLAT_IDLE_READY };
PLAT_INPUT_IDLE_STATE platInputIdleRead(const std::string& markPath);
// Child side: the window system started / a thread is idle (each once).
// A child with a mark starts answering on its socket before the first one
// is written, so that the parent can post to its threads from then on.
void platInputIdleNote(PLAT_INPUT_IDLE_STATE state);
