// Requests only the program's runtime can answer (an expression the
// debugger cannot compute, growing a buffer of the program) go from the
// host's thread to the debug thread as jobs; the debug thread hands them to
// the runtime while the program is paused and gives the answers back.
#pragma once
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>

namespace dbg {
// The message a listener window receives with an asynchronous result:
// wParam = the expression id, lParam = an AsyncEvalResult made with new,
// which the receiver frees with delete.
enum : uint32_t { WM_ASYNC_EVAL_RESULT = 3029 };
struct AsyncEvalResult {
  std::string text;
  int32_t type;
};

struct RuntimeJob {
  virtual ~RuntimeJob() = default;
};

struct RuntimeExprJob : RuntimeJob {
  std::string expression;
  std::string result;
  int32_t type = 0;
  int32_t exprID = 0;
  uint32_t listener = 0;     // window of an asynchronous evaluation, 0 none
};

struct RuntimeReallocJob : RuntimeJob {
  uint32_t address = 0;
  int32_t size = 0;
  uint32_t newAddress = 0;
};

// One per session. Jobs are owned by the queue from their push until a
// waiting caller takes them back (WaitForJob) or they are deleted.
class RuntimeJobQueue {
 public:
  RuntimeJobQueue() = default;
  ~RuntimeJobQueue();
  RuntimeJobQueue(const RuntimeJobQueue&) = delete;
  RuntimeJobQueue& operator=(const RuntimeJobQueue&) = delete;

  void PushFront(RuntimeJob* job);
  void PushBack(RuntimeJob* job);
  // The front job becomes the current one (the previous current one is
  // deleted); with none queued, the current one is deleted and none returned.
  RuntimeJob* PopJob();
  // The job being served, or null.
  RuntimeJob* Current();
  // The number of jobs waiting to be served.
  size_t Queued();
  // The current job is finished for the caller waiting for it.
  void CompleteJob();
  // Blocks until `job` is finished (the caller owns it again) or the session
  // ends (null).
  RuntimeJob* WaitForJob(RuntimeJob* job);
  // Deletes every job and releases every waiting caller.
  void DrainJobs();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool abandoned_ = false;
  std::deque<RuntimeJob*> queue_;
  std::set<RuntimeJob*> finished_;
  RuntimeJob* current_ = nullptr;
};
}  // namespace dbg
