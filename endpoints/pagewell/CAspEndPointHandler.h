// The base of the ASP endpoint's objects: the page context of their ASP
// session, a transporter of their own on the session's pipe, attaching and
// detaching the server session around a page, and the answers to what the
// web application's program asks of the page while one of the object's
// requests runs (form and query-string values, cookies, server variables,
// record identifiers, output).
//
// Everything runs on the page's thread, inside a transaction that the
// page's own call started. Failures to reach the page's objects are
// answered to the program (MSG_COMPLETE ok 0 and a short text), never
// raised to the page; transport failures propagate to the caller that
// started the transaction.
#pragma once
#include <memory>
#include <string>

#include "HalyardServer/wire/CMessageTransporter.h"
#include "endpoints/pagewell/HalyardContextInfo.h"

// Finds the page context of the current ASP session through the calling
// thread's object context ("Session", its static object
// "HalyardServerSession", GetHalyardContextInfo) and stores its address in
// `context`; leaves `context` unchanged when anything on the way fails.
// Every interface taken on the way is released.
void LookUpHalyardContext(HalyardContextInfo*& context);

// Splits `name` at the first `separator` into file and field (the field may
// be empty); false when the separator is empty, absent or at position 0.
bool SplitKey(const std::u16string& separator, const std::u16string& name, std::u16string& file,
              std::u16string& field);

// The answer to a request that the endpoint does not serve.
extern const char16_t ASP_ENDPOINT_NOT_SUPPORTED[];

class CAspEndPointHandler : public CMessageTransporter::CMessageHandler {
 public:
  // `keySeparator` splits form and query-string names into file and field;
  // empty means no name ever splits.
  explicit CAspEndPointHandler(std::u16string keySeparator);
  CAspEndPointHandler(const CAspEndPointHandler&) = delete;
  CAspEndPointHandler& operator=(const CAspEndPointHandler&) = delete;
  ~CAspEndPointHandler() override;

  // The page context, looked up on first need; null while it cannot be
  // found (every request of the object is then refused).
  HalyardContextInfo* GetContext();
  // Forgets the context, so that the next GetContext looks it up again.
  void ForgetContext() { context_ = nullptr; }
  // S_OK once the transporter exists on the context's pipe; E_FAIL without
  // a context or a pipe. A transporter on another pipe than the context's
  // (the session was replaced or ended) is dropped and, when there is a
  // pipe, built anew. Time-outs are infinite on a debug pipe, else read
  // from the registry now.
  HRESULT EnsureTransporter();
  // Drops the transporter and the attached mark: the pipe they were on is
  // about to close.
  void DropTransporter() {
    transporter_.reset();
    attached_ = false;
  }
  // The transporter, or null before EnsureTransporter succeeded.
  CMessageTransporter* Transporter() { return transporter_.get(); }

  // MSG_ATTACH_SESSION / MSG_DETACH_SESSION, each once per pairing; every
  // failure is swallowed and the attached mark is kept as set.
  void Attach();
  void Detach();
  bool IsAttached() const { return attached_; }
  const std::u16string& KeySeparator() const { return keySeparator_; }

  // True to read on; false for the MSG_COMPLETE that ends the transaction.
  bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) override;

 protected:
  // An object that owns its page context uses it without looking it up.
  void UseContext(HalyardContextInfo* context) { context_ = context; }
  void SyncFileRecordIds(const BYTE* message, CMessageTransporter& transporter);
  void SyncFileFieldValues(const BYTE* message, CMessageTransporter& transporter);
  void SendFormValue(const BYTE* message, CMessageTransporter& transporter);
  void SendQueryStringValue(const BYTE* message, CMessageTransporter& transporter);
  void WriteOutput(const BYTE* message, CMessageTransporter& transporter);
  void SendCookieValue(const BYTE* message, CMessageTransporter& transporter);
  void SetCookie(const BYTE* message, CMessageTransporter& transporter);
  void SetCookieAttributes(const BYTE* message, CMessageTransporter& transporter);
  void SendServerVariable(const BYTE* message, CMessageTransporter& transporter);

 private:
  void SyncFiles(const BYTE* message, CMessageTransporter& transporter, bool recordIds);

  HalyardContextInfo* context_ = nullptr;
  std::unique_ptr<CMessageTransporter> transporter_;
  std::u16string keySeparator_;
  bool attached_ = false;
};
