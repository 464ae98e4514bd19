// The GET requests of a ".wso" URL that describe the service rather than
// call it: the service page, the test page of one operation and the WSDL
// document, each made by the stylesheet that the ".wso" file names from the
// metadata the application gives, and the metadata document itself. Every
// failure is answered with the HTML error page.
#pragma once
#include <string>

#include "endpoints/soapwell/MetaDataTransform.h"
#include "endpoints/soapwell/RequestTarget.h"
#include "endpoints/soapwell/WsoSettings.h"
#include "platform/httpext/httpext.h"

// "http://" or, with "HTTPS" equal to "on" in any case, "https://"; then
// "SERVER_NAME", ":" and "SERVER_PORT" unless it is the scheme's standard
// port (80, 443), and "SCRIPT_NAME".
std::string BuildWebServiceUrl(EXTENSION_CONTROL_BLOCK* ecb);

// "webServiceUrl" (the path information), "qualifiedWebServiceUrl" and
// "hostname" ("HTTP_HOST"), each as valid UTF-8 text that XML can carry
// (other bytes and characters become U+FFFD).
void BuildStylesheetParameters(EXTENSION_CONTROL_BLOCK* ecb, const WsoSettings& settings,
                               StylesheetParameters& parameters);

// The same treatment for any text given to a stylesheet.
std::string StylesheetText(const std::string& text);

void SendServicePage(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target);
void SendTestPage(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target);
void SendWsdl(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target);
void SendMetaDataDocument(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target);
