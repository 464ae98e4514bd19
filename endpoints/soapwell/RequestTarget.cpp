/*
 * Splits a request's path into the ".wso" file and what follows it, and decodes the query for
 * lookup by name.
 */
#include "endpoints/soapwell/RequestTarget.h"

#include "endpoints/soapwell/ResponseIo.h"

std::string WsoRequestTarget::GetQueryValue(const std::string& name) const {
  auto it = Query.find(name);
  return it == Query.end() ? std::string() : it->second;
}

WsoRequestTarget BuildRequestTarget(EXTENSION_CONTROL_BLOCK* ecb) {
  WsoRequestTarget target;
  std::string scriptName = ReadServerVariable(ecb, "SCRIPT_NAME");
  std::string pathInfo = ecb->lpszPathInfo ? ecb->lpszPathInfo : "";
  target.WsoPath = ecb->lpszPathTranslated ? ecb->lpszPathTranslated : "";
  if (pathInfo.size() > scriptName.size()) {
    // With script name "/a.wso" and path information "/a.wso/Add", n is 4: "Add" becomes the extra
    // path and four characters leave the physical path.
    size_t n = pathInfo.size() - scriptName.size();
    target.ExtraPath = pathInfo.substr(scriptName.size() + 1);
    if (target.WsoPath.size() > n) target.WsoPath.erase(target.WsoPath.size() - n);
  }
  target.Query = ParseQueryString(ecb->lpszQueryString ? ecb->lpszQueryString : "");
  return target;
}
