// helmctl's commands on the configuration records: an application's record
// (show, set, its slave nodes), the server options and accepted hosts, the
// web server's shares, a Global.asa's application name and the
// new-application wizard run from options.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "admin/helmdesk/core/CHelmdeskDoc.h"
#include "admin/helmdesk/core/HelmPrompt.h"

typedef std::vector<std::pair<std::string, std::string>> HELMCTL_VALUES_T;

// Options that take a value, and the flags, of these commands.
bool helmctlRecordOption(const std::string& option, bool* takesValue);
// Whether the words name one of these commands (the reason in `why` when
// its shape or options are wrong); -1 when they are not one of them.
int helmctlRecordCheck(const std::vector<std::string>& words, const HELMCTL_VALUES_T& values, std::string* why);
// Runs the command; the exit code.
int helmctlRecordRun(const std::vector<std::string>& words, const HELMCTL_VALUES_T& values, helm::IHelmPrompt& prompt,
                     helm::CHelmdeskDoc& doc);
