#include "HalyardServer/core/ProcessFactory.h"

#include <atomic>

#include "HalyardServer/core/CLocalProcess.h"

namespace {
std::atomic<ProcessStartHook> startHook{nullptr};
}

void SetProcessStartHook(ProcessStartHook hook) { startHook = hook; }

std::unique_ptr<CProcess> CreateRuntimeProcess(const CHalyardConfig& configuration,
                                               const CManualResetEvent* terminateEvent,
                                               const CManualResetEvent* startEvent) {
  if (ProcessStartHook hook = startHook.load()) hook(configuration);
  // Remote processes on the load-balancing nodes are not part of this
  // server yet: no node can take one.
  if (configuration.OperationMode == HALYARD_MODE_MASTER) throw CHalyardServerNoRemoteNodeError();
  auto process = std::make_unique<CLocalProcess>(configuration.ProgramPath, configuration.ProgramParameters,
                                                 configuration.MessageTimeout, configuration.TransactionTimeout,
                                                 startEvent ? startEvent : terminateEvent);
  if (startEvent) process->SetTerminateEvent(terminateEvent);
  return process;
}
