// The one place where a web application's runtime processes are made, for
// its sessions and its pool alike: in master mode a process on one of the
// application's load-balancing nodes, in every other mode a CLocalProcess
// on this machine, started with the configuration's program, parameters and
// time-outs.
#pragma once
#include <memory>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/CProcess.h"
#include "HalyardServer/nodes/NodeRotation.h"

// A started process that answered the server's greeting; throws what its
// start throws (see CLocalProcess). Master mode throws
// CHalyardServerNoRemoteNodeError while no node can take a process.
// `startEvent`, when given, is watched in place of `terminateEvent` while
// the process starts only: once started, the process watches
// `terminateEvent`. A master's processes are taken from `rotation`.
std::unique_ptr<CProcess> CreateRuntimeProcess(const CHalyardConfig& configuration,
                                               const CManualResetEvent* terminateEvent,
                                               const CManualResetEvent* startEvent = nullptr,
                                               NodeRotation* rotation = nullptr);

// For tests: a step run before every start, which may throw in its place
// (null: none).
using ProcessStartHook = void (*)(const CHalyardConfig& configuration);
void SetProcessStartHook(ProcessStartHook hook);
