/*
 * Refuses each request for a pooled process and disposes of whatever is handed back.
 */
#include "HalyardServer/core/CProcessPool.h"

#include "HalyardServer/core/CHalyardApplication.h"

CProcessPool::CProcessPool(CHalyardApplication& application, const CHalyardConfig&) : application_(application) {}

CProcess* CProcessPool::Get() { throw CNotPooledException(); }

// The application drops its entry before the object goes. Deleting a CLocalProcess ends its
// program, which may take the graceful time-out.
void CProcessPool::Release(CProcess* process, bool) {
  if (!process) return;
  application_.RemoveProcess(process);
  delete process;
}

void CProcessPool::UpdateConfig(const CHalyardConfig&) {}

void CProcessPool::Maintain() {}

void CProcessPool::Reset() {}
