// The server session of one web-service request: opened with the
// web-service sender kind, attached to a runtime process for the request,
// the calls of the program's web-service object, and the program's
// questions about the request's SOAP headers and its added response headers.
// One request thread uses it; nothing survives the request but the id
// counter.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "endpoints/session/CHalyardServerEndPointSession.h"
#include "endpoints/soapwell/WebServiceValue.h"

// "WS:" and the process-wide counter in upper-case hexadecimal; the counter
// starts at (rand() << 16) | rand() on first use and advances atomically.
std::u16string NextWebServiceSessionId();

class CWebServiceSession : public CHalyardServerEndPointSession, public CMessageTransporter::CMessageHandler {
 public:
  // Opens the server session (its failures are thrown unchanged).
  CWebServiceSession(const std::u16string& application, const std::u16string& sessionId,
                     const std::u16string& clientAddress);
  ~CWebServiceSession() override;

  // Never throw: a failure is written to the event log.
  void AttachSession();
  void DetachSession();

  // The metadata XML the program gives for the object, or an empty text.
  std::u16string GetWebServiceMetaData(const std::u16string& objectName);
  // Calls the method of the program's object; the result's items are the
  // returned values. Throws on failure, CHalyardServerConnectionError with
  // the program's text when the program reports one.
  void Call(WebServiceValue& result, const std::u16string& objectName, const std::u16string& methodName,
            const std::vector<WebServiceValue>& parameters);

  bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) override;

  std::u16string requestHeaders;
  std::u16string responseHeaders;

 private:
  void Exchange(DWORD id, const char* what);

  std::u16string application_, sessionId_, clientAddress_;
  std::unique_ptr<CMessageTransporter> call_;
};
