// The keyboard of a system without a window system of its own: a queue of
// key codes that the console readers and the message pump take from, in
// the order they were put. Tests (and scripted input) fill it. Codes of
// 512 and more are the extended codes that readers turn into key numbers.
#pragma once
#include <cstddef>

void platKeyPush(int code);
// Takes the oldest code; false when the queue is empty.
bool platKeyPop(int* code);
size_t platKeyCount();
void platKeyClear();
