// "HalyardServer.Session": ties one ASP session of the web server to one
// server session. The application's global file declares it in session
// scope as "HalyardServerSession" and calls Initialize with the web
// application's name when the ASP session starts. It owns the page context
// that every endpoint object of the session shares, collects the page's
// intrinsic objects for the outermost page, and attaches the server session
// for that page and detaches it afterwards. Releasing it ends the server
// session. Apartment-threaded: the page's thread calls it, no locks.
#pragma once
#include <memory>

#include "endpoints/pagewell/CAspEndPointHandler.h"
#include "endpoints/pagewell/IHalyardServerSession.h"
#include "endpoints/pagewell/PagewellIds.h"
#include "endpoints/pagewell/PagewellTypeLib.h"
#include "platform/com/classinfo.h"
#include "platform/com/comobject.h"

class CHalyardServerEndPointSession;

class CHalyardServerAspSession final
    : public ComObject<CHalyardServerAspSession, IHalyardServerSession_12_0, ISupportErrorInfo,
                       ClassInfoFromLibrary<CHalyardServerAspSession>>,
      public CAspEndPointHandler {
 public:
  // The class factory's create; the class cannot be aggregated.
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  // The class information's library and coclass.
  static HRESULT TypeLibrary(ITypeLib** out) { return pagewellTypeLibrary(out); }
  static const CLSID& ClassId() { return CLSID_HalyardServerAspSession; }

  // IDispatch: the type library's description; names and calls answered
  // here (OnStartPage, OnEndPage, Initialize, GetHalyardContextInfo).
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID reserved, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override;
  // IHalyardServerSession_12_0
  HRESULT OnStartPage(IUnknown* scriptingContext) override;
  HRESULT OnEndPage() override;
  HRESULT Initialize(BSTR application) override;
  HRESULT GetHalyardContextInfo(void** context) override;
  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

 private:
  friend class ComObject<CHalyardServerAspSession, IHalyardServerSession_12_0, ISupportErrorInfo,
                         ClassInfoFromLibrary<CHalyardServerAspSession>>;
  CHalyardServerAspSession();
  ~CHalyardServerAspSession() override;

  // Ends the endpoint session, if any, and waits (bounded by the message
  // time-out) until the server has closed its connection.
  void EndEarlierSession();

  std::unique_ptr<CHalyardServerEndPointSession> endpoint_;
  HalyardContextInfo info_;
  bool inPage_ = false;
};
