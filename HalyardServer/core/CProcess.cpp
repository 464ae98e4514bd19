/*
 * Stamps a new process with the current second.
 */
#include "HalyardServer/core/CProcess.h"

#include <ctime>

uint32_t ServerTimeNow() { return uint32_t(std::time(nullptr)); }

// createTime is declared before lastAccessTime, so it is set when copied and both start equal.
CProcess::CProcess() : createTime(ServerTimeNow()), lastAccessTime(createTime) {}

CProcess::~CProcess() = default;
