// Helpers several parts of the administration share: showing a help topic,
// deleting a registry key with everything below it, and the local time as
// an OLE date.
#pragma once
#include <string>

#include "platform/registry/registry.h"

namespace helm {
// The help topics of the administrator's help file "Administrator.chm".
struct HELP_TOPIC_T {
  const char* where;
  const char* topic;
};
inline constexpr HELP_TOPIC_T HELP_TOPICS[] = {
    {"server options, page General", "/General_Halyard_Server_Options.htm"},
    {"server options, page Load balancing", "/Load_Balancing_Halyard_Server_Options.htm"},
    {"server options, Help button", "/Server_Properties.htm"},
    {"web application, page General", "/General_Properties.htm"},
    {"web application, page Load Balancing", "/Load_Balancing_Options.htm"},
    {"web application, page Process Pooling", "/Process_Pooling_Options.htm"},
    {"web application, Help button", "/Web_Application_Properties.htm"},
};
// Whether `topic` is one of the table's topics.
bool helmKnownTopic(const std::string& topic);

// Shows the product's help file (the product directory "VMXRootDir" of the
// defaults key followed by "Help\VisualMorvex.chm"), then "Administrator.chm"
// with "::" and the topic (the file alone for an empty topic). There is no
// help viewer of the system here: each request is recorded in the message
// sink as caption "Help" with the file (and "::" topic) as text, and when the
// setting VX_HELP_VIEWER names a program it is started with the file's host
// path and the topic (when there is one) as its arguments.
void ShowHelpTopic(const std::string& topic);
inline void ShowHelpContents() { ShowHelpTopic(std::string()); }

// Deletes `subKey` of `parent` with all its subkeys, deepest first. The
// registry's error code of the first failure, or ERROR_SUCCESS.
LSTATUS RegDeleteKeyRecursive(HKEY parent, const char* subKey);

// The local time as an OLE date (days since 30 December 1899, the time of
// day as fraction), read from the platform's wall clock.
double CurrentOleDate();
}  // namespace helm
