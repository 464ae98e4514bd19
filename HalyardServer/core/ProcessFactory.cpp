/*
 * Chooses between a remote and a local process from the operation mode, after running the hook if
 * one is set. Both constructors do the whole start, so a process that is returned is ready for
 * use.
 */
#include "HalyardServer/core/ProcessFactory.h"

#include <atomic>

#include "HalyardServer/core/CLocalProcess.h"
#include "HalyardServer/nodes/CRemoteProcess.h"

namespace {
std::atomic<ProcessStartHook> startHook{nullptr};
}

void SetProcessStartHook(ProcessStartHook hook) { startHook = hook; }

std::unique_ptr<CProcess> CreateRuntimeProcess(const CHalyardConfig& configuration,
                                               const CManualResetEvent* terminateEvent,
                                               const CManualResetEvent* startEvent, NodeRotation* rotation) {
  // Loaded once, so that the pointer tested is the pointer called even if another thread changes
  // the hook in between.
  if (ProcessStartHook hook = startHook.load()) hook(configuration);
  if (configuration.OperationMode == HALYARD_MODE_MASTER)
    return std::make_unique<CRemoteProcess>(configuration.Name, rotation, configuration.MessageTimeout,
                                            configuration.TransactionTimeout, startEvent ? startEvent : terminateEvent);
  auto process = std::make_unique<CLocalProcess>(configuration.ProgramPath, configuration.ProgramParameters,
                                                 configuration.MessageTimeout, configuration.TransactionTimeout,
                                                 startEvent ? startEvent : terminateEvent);
  // The constructor kept startEvent for its waits; from here on the goodbye in EndGracefully must
  // watch terminateEvent. Without a startEvent it already does.
  if (startEvent) process->SetTerminateEvent(terminateEvent);
  return process;
}
