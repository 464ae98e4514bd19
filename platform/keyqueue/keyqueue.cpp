// The scripted keyboard queue.
#include "keyqueue.h"

#include <deque>

namespace {
// Built on first use, so that even a push made during another file's static initialisation finds
// the queue ready.
std::deque<int>& queue() {
  static std::deque<int> q;
  return q;
}
}  // namespace

void platKeyPush(int code) { queue().push_back(code); }

bool platKeyPop(int* code) {
  if (queue().empty()) return false;
  *code = queue().front();
  queue().pop_front();
  return true;
}

size_t platKeyCount() { return queue().size(); }
void platKeyClear() { queue().clear(); }
