// The ".wso" file of a web service: a profile file whose section
// "WebService" names the web application, its web-service object and the
// stylesheets of the service page, the test page and the WSDL document.
// Read afresh for every request.
#pragma once
#include <string>

#include "endpoints/soapwell/RequestTarget.h"

struct WsoSettings {
  std::u16string Application;
  std::u16string Object;
  std::u16string ServicePageGenerator;
  std::u16string TestPageGenerator;
  std::u16string WSDLGenerator;
};

// The five keys of section "WebService" of the target's ".wso" file, names
// compared without regard to case, each value cut to 1023 characters.
// Never fails: a missing key, section or file, and a name that is not a
// regular file, read as empty values; the handlers report what is missing.
WsoSettings ReadWsoFile(const WsoRequestTarget& target);
