// The pool of runtime processes of one web application. Pooling is not
// built yet: Get answers CNotPooledException, so every session starts and
// keeps a process of its own, and the other operations have nothing to do.
#pragma once
#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/CProcess.h"

class CHalyardApplication;

class CProcessPool {
 public:
  // The application does not pool processes at the moment.
  class CNotPooledException {};

  CProcessPool(CHalyardApplication& application, const CHalyardConfig& configuration);

  // A free process of the pool; throws CNotPooledException.
  CProcess* Get();
  // Takes a process back; with `discard`, or when it cannot be kept, it is
  // removed from the application and ended.
  void Release(CProcess* process, bool discard);
  void UpdateConfig(const CHalyardConfig& configuration);
  void Maintain();
  void Reset();

 private:
  CHalyardApplication& application_;
};
