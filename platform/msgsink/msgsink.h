// Message sink: stands in for message boxes. Every message is recorded (for
// tests) and written to stderr as "caption: text"; nothing ever blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
  MB_DEFBUTTON2 = 0x100,
  MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40,
  MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };

struct MSG_SINK_ENTRY_T {
  std::string caption;
  std::string text;
  uint32_t style;
};

// Shows a message; answers the default button of the style (IDOK, or for
// MB_YESNO IDYES, IDNO with MB_DEFBUTTON2) unless a test queued another answer.
int platMessageBox(const char* text, const char* caption, uint32_t style);

// Records a dialog that shows nothing (as a message of `caption`), without
// taking a queued answer.
void platMessageRecord(const char* caption, const char* text, uint32_t style);

// Test access: the recorded messages, clearing them, queueing the next answer,
// and turning the stderr copy off.
const std::vector<MSG_SINK_ENTRY_T>& platMessageLog();
void platMessageLogClear();
void platMessageQueueAnswer(int answer);
void platMessageSetEcho(bool on);

// Lines typed into a prompting box (a dialog that asks for a text): a test
// queues them; Take answers false (and leaves *line) when none is queued.
void platMessageQueueLine(const char* line);
bool platMessageTakeLine(std::string* line);
void platMessageLinesClear();
