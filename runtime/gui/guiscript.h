// A played session: the setting VX_GUI_SCRIPT names a file of steps that
// the message pump takes one at a time whenever it would wait for input,
// as a person at the keyboard would, so that a program run by vexrun can be
// driven and looked at without a display. One step a line:
//   click TEXT       left click in the middle of the shown window whose text is TEXT
//   at X Y           left click at the screen point (X, Y)
//   type TEXT        the characters of TEXT typed into the focus window
//   key N            virtual key N pressed and released
//   snapshot FILE    the active window (else the topmost shown one), frame
//                    included, as a PNG file
//   screen FILE      the whole screen as a PNG file
//   where FILE       one line per shown window: its text, then its screen
//                    rectangle (left top right bottom), tab-separated
// Blank lines and lines starting with ';' are skipped; an unknown step or a
// click on a window that is not there is reported on the error output and
// skipped. After the last step the pump waits as usual.
#pragma once

// Reads the setting and, when it names a readable file, takes over the
// pump's wait. Done once per process.
void guiScriptStart();
