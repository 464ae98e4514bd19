// The client session class "HalyardServer.ClientSession": the COM object a
// web application's program creates on its own thread (an apartment with a
// message loop) to receive the server's requests as events and to reach the
// endpoint that sent them. Its session part (CClientSession) runs the
// session thread; this object answers the program's interface, the
// connection points and the class information. It cannot be aggregated.
#pragma once
#include <memory>

#include "CClientSession.h"
#include "HookwellIds.h"
#include "platform/com/classinfo.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"

// The program's interface (dual): methods in slot order after IDispatch.
struct IHalyardServerClientSession_12_0 : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = IID_IHalyardServerClientSession_12_0;
  virtual HRESULT OutputString(BSTR html) = 0;
  virtual HRESULT RequestFileRecords(int32_t hWbpo) = 0;
  virtual HRESULT HtmlFormValue(BSTR formName, int32_t* pValue) = 0;
  virtual HRESULT HtmlQueryString(BSTR variable, BSTR* retVal) = 0;
  virtual HRESULT LogEvent(int32_t eventType, BSTR event) = 0;
  virtual HRESULT OutputImage(BSTR imageFilename, VARIANT_BOOL* retVal) = 0;
  virtual HRESULT OutputTextFile(BSTR textFilename, VARIANT_BOOL* retVal) = 0;
  virtual HRESULT RequestFileFieldValues(int32_t hWbpo) = 0;
  virtual HRESULT OutputPlainText(BSTR text) = 0;
  virtual HRESULT GetCookie(BSTR cookieName, BSTR cookieKeyName, int32_t* pValue) = 0;
  virtual HRESULT SetCookieAttrib(BSTR cookieName, DATE expires, BSTR domain, BSTR path, VARIANT_BOOL secure) = 0;
  virtual HRESULT HttpServerVariable(BSTR variableName, int32_t* pValue) = 0;
  virtual HRESULT SetCookie(BSTR cookieName, BSTR cookieKeyName, BSTR value) = 0;
  virtual HRESULT SetDevelopmentOnly() = 0;
  virtual HRESULT OutputData(int32_t lpData) = 0;
  virtual HRESULT get_CurrentEnvironment(int32_t* pVal) = 0;
  virtual HRESULT GetWebServiceRequestHeaders(int32_t* pValue) = 0;
  virtual HRESULT AddWebServiceResponseHeader(int32_t lpData) = 0;
};

// The internal event source (one Fire method per event, dispatch ids 101 to
// 116); reached only through IDispatch, from the session thread.
struct IHalyardServerClientSessionEventSource_12_0 : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = IID_IHalyardServerClientSessionEventSource_12_0;
};

class CHalyardServerClientSession final
    : public ComObject<CHalyardServerClientSession, IHalyardServerClientSession_12_0, IProvideClassInfo2,
                       IConnectionPointContainer, ISupportErrorInfo>,
      public CClientSessionEvents {
 public:
  // The class factory's create: a new object with its session thread started.
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID reserved, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override;
  // IHalyardServerClientSession_12_0
  HRESULT OutputString(BSTR html) override;
  HRESULT RequestFileRecords(int32_t hWbpo) override;
  HRESULT HtmlFormValue(BSTR formName, int32_t* pValue) override;
  HRESULT HtmlQueryString(BSTR variable, BSTR* retVal) override;
  HRESULT LogEvent(int32_t eventType, BSTR event) override;
  HRESULT OutputImage(BSTR imageFilename, VARIANT_BOOL* retVal) override;
  HRESULT OutputTextFile(BSTR textFilename, VARIANT_BOOL* retVal) override;
  HRESULT RequestFileFieldValues(int32_t hWbpo) override;
  HRESULT OutputPlainText(BSTR text) override;
  HRESULT GetCookie(BSTR cookieName, BSTR cookieKeyName, int32_t* pValue) override;
  HRESULT SetCookieAttrib(BSTR cookieName, DATE expires, BSTR domain, BSTR path, VARIANT_BOOL secure) override;
  HRESULT HttpServerVariable(BSTR variableName, int32_t* pValue) override;
  HRESULT SetCookie(BSTR cookieName, BSTR cookieKeyName, BSTR value) override;
  HRESULT SetDevelopmentOnly() override;
  HRESULT OutputData(int32_t lpData) override;
  HRESULT get_CurrentEnvironment(int32_t* pVal) override;
  HRESULT GetWebServiceRequestHeaders(int32_t* pValue) override;
  HRESULT AddWebServiceResponseHeader(int32_t lpData) override;
  // IProvideClassInfo2: the default source is the events interface; no
  // type information yet (E_NOTIMPL).
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(uint32_t kind, GUID* guid) override;
  // IConnectionPointContainer: the events interface and IPropertyNotifySink.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;
  // ISupportErrorInfo: S_OK for the program's interface.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // Every connected sink of the events interface in connection order,
  // until the first that fails (its error object stays the thread's).
  HRESULT DeliverEvent(DISPID event, DISPPARAMS* args, const char16_t* killText) override;

 private:
  friend class ComObject<CHalyardServerClientSession, IHalyardServerClientSession_12_0, IProvideClassInfo2,
                         IConnectionPointContainer, ISupportErrorInfo>;
  CHalyardServerClientSession();
  ~CHalyardServerClientSession();
  HRESULT StartSessionThread();
  // Runs a method body; a CClientSessionError becomes the error object.
  template <class F>
  HRESULT Guard(F&& body);
  void RequireAsp(const char* name) const;
  void RequireWebService(const char* name) const;

  std::shared_ptr<CClientSession> session_;
  ConnectionPoints points_;
  IDispatch* eventSource_ = nullptr;
};

// The library's lock count: objects and class-factory locks.
void hookwellLock();
void hookwellUnlock();
// Sets the thread's error object (description `text`, source the class's
// ProgID, GUID_NULL) and answers DISP_E_EXCEPTION.
HRESULT hookwellReportError(const std::u16string& text);
