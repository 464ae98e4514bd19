/*
 * Passes jobs from queue to current to finished under one mutex, and each push, pop, completion or
 * drain settles who deletes the job.
 */
#include "engine/RuntimeJobs.h"

namespace dbg {
RuntimeJobQueue::~RuntimeJobQueue() {
  DrainJobs();
  for (RuntimeJob* job : finished_) delete job;
}

void RuntimeJobQueue::PushFront(RuntimeJob* job) {
  std::lock_guard<std::mutex> g(lock_);
  if (abandoned_) {
    // The pusher's pointer is dead from here; WaitForJob only compares its address and returns
    // null.
    delete job;
    return;
  }
  queue_.push_front(job);
}

void RuntimeJobQueue::PushBack(RuntimeJob* job) {
  std::lock_guard<std::mutex> g(lock_);
  if (abandoned_) {
    delete job;
    return;
  }
  queue_.push_back(job);
}

RuntimeJob* RuntimeJobQueue::PopJob() {
  std::lock_guard<std::mutex> g(lock_);
  RuntimeJob* next = nullptr;
  if (!queue_.empty()) {
    next = queue_.front();
    queue_.pop_front();
  }
  // A job answered without CompleteJob, as for a listener, is freed here at the next pop.
  if (current_ != next) delete current_;
  current_ = next;
  return current_;
}

RuntimeJob* RuntimeJobQueue::Current() {
  std::lock_guard<std::mutex> g(lock_);
  return current_;
}

size_t RuntimeJobQueue::Queued() {
  std::lock_guard<std::mutex> g(lock_);
  return queue_.size();
}

void RuntimeJobQueue::CompleteJob() {
  std::lock_guard<std::mutex> g(lock_);
  if (!current_) return;
  finished_.insert(current_);
  // Cleared so that the next PopJob cannot delete a job its waiter will take.
  current_ = nullptr;
  changed_.notify_all();
}

RuntimeJob* RuntimeJobQueue::WaitForJob(RuntimeJob* job) {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    // Looked up before the abandoned check, so an answer finished before the drain still reaches
    // its caller.
    auto it = finished_.find(job);
    if (it != finished_.end()) {
      finished_.erase(it);
      return job;
    }
    if (abandoned_) return nullptr;
    changed_.wait(g);
  }
}

void RuntimeJobQueue::DrainJobs() {
  std::lock_guard<std::mutex> g(lock_);
  for (RuntimeJob* job : queue_) delete job;
  queue_.clear();
  delete current_;
  current_ = nullptr;
  // Finished jobs stay for their waiters; the destructor frees those left.
  abandoned_ = true;
  changed_.notify_all();
}
}  // namespace dbg
