/*
 * Maps dispatch ids to names and names back to ids, using three constant tables that nothing
 * changes after start. The id-to-name functions check the range themselves and answer null outside
 * it. hookwellFindName takes one of them as a callback and walks a run of ids, so one search
 * serves events, Fire methods and program methods alike.
 */
#include "HookwellIds.h"

#include <cctype>

namespace {
// Position is the id less 1, so the order must follow HOOKWELL_EVENT. A missing entry would still
// compile and leave a null pointer at the end.
const char* const EVENT_NAMES[EVT_COUNT] = {
    "KillSession",      "SetFileRecordID",    "SetFileFieldValue", "DDValue",
    "RequestDelete",    "RequestFind",        "RequestSave",       "DoProcess",
    "RequestClear",     "MXFunc",             "RequestFindByRecId", "RequestDDUpdate",
    "AttachSession",    "DetachSession",      "RequestFindByRowId", "SetFileRowID",
};
const char* const METHOD_NAMES[MTH_COUNT] = {
    "OutputString",   "RequestFileRecords", "HtmlFormValue",      "HtmlQueryString",
    "LogEvent",       "OutputImage",        "OutputTextFile",     "RequestFileFieldValues",
    "OutputPlainText", "GetCookie",         "SetCookieAttrib",    "HttpServerVariable",
    "SetCookie",      "SetDevelopmentOnly", "OutputData",         "CurrentEnvironment",
    "GetWebServiceRequestHeaders",          "AddWebServiceResponseHeader",
};
const char* const FIRE_NAMES[EVT_COUNT] = {
    "FireKillSession",      "FireSetFileRecordID",    "FireSetFileFieldValue", "FireDDValue",
    "FireRequestDelete",    "FireRequestFind",        "FireRequestSave",       "FireDoProcess",
    "FireRequestClear",     "FireMXFunc",             "FireRequestFindByRecId", "FireRequestDDUpdate",
    "FireAttachSession",    "FireDetachSession",      "FireRequestFindByRowId", "FireSetFileRowID",
};
}  // namespace

const char* hookwellFireName(DISPID fire) {
  // Fire id 101 becomes event 1 and reads entry 0; 100 and 117 become 0 and 17 and give null.
  DISPID event = fire - EVENT_SOURCE_DISPID_BASE;
  return event >= 1 && event <= EVT_COUNT ? FIRE_NAMES[event - 1] : nullptr;
}

const char* hookwellEventName(DISPID event) {
  return event >= 1 && event <= EVT_COUNT ? EVENT_NAMES[event - 1] : nullptr;
}

const char* hookwellMethodName(DISPID method) {
  return method >= 1 && method <= MTH_COUNT ? METHOD_NAMES[method - 1] : nullptr;
}

DISPID hookwellFindName(const char16_t* name, const char* (*nameOf)(DISPID), DISPID first, DISPID count) {
  if (!name) return DISPID_UNKNOWN;
  for (DISPID id = first; id < first + count; ++id) {
    // The candidate is read without a null check, so the whole range must be valid for nameOf,
    // such as 101 with a count of 16 for hookwellFireName.
    const char* candidate = nameOf(id);
    size_t i = 0;
    for (; candidate[i] && name[i]; ++i) {
      // A character above 0x7F ends the match before tolower sees it, as tolower is only defined
      // for unsigned char values and EOF.
      if (name[i] > 0x7F || std::tolower(static_cast<unsigned char>(candidate[i])) != std::tolower(int(name[i])))
        break;
    }
    // Both texts must end together; otherwise "SetCookie" would also match "SetCookieAttrib".
    if (!candidate[i] && !name[i]) return id;
  }
  return DISPID_UNKNOWN;
}
