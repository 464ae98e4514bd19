// What a request to a ".wso" URL addresses: the physical ".wso" file, the
// path after it (an operation name) and the decoded query.
#pragma once
#include <string>

#include "endpoints/soapwell/FormPairs.h"
#include "platform/httpext/httpext.h"

struct WsoRequestTarget {
  std::string WsoPath;    // the ".wso" file's physical path
  std::string ExtraPath;  // the URL path after the ".wso" name and its "/"; empty when none
  NameValueMap Query;

  // The decoded value of `name`; empty when the query has no such name.
  std::string GetQueryValue(const std::string& name) const;
};

// From the control block: the script name ("SCRIPT_NAME") splits the path
// information; what follows it past its separator is the extra path, and the
// physical path loses as many characters at its end.
WsoRequestTarget BuildRequestTarget(EXTENSION_CONTROL_BLOCK* ecb);
