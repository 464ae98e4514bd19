// "HalyardServer.WebBusinessProcess": how an ASP page calls the web
// application's program. Each call becomes one request to the server
// session of the page's ASP session; while it runs, the base answers what
// the program asks of the page. Also converts between texts and UTF-8 byte
// arrays for the page. Apartment-threaded; it never attaches or detaches
// (the ASP session object does that around the page).
#pragma once
#include <string>
#include <vector>

#include "endpoints/pagewell/CAspEndPointHandler.h"
#include "endpoints/pagewell/PagewellIds.h"
#include "endpoints/pagewell/PagewellTypeLib.h"
#include "platform/com/classinfo.h"
#include "platform/com/comobject.h"
#include "platform/com/variant.h"

struct IWebBusinessProcess_12_0 : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = IID_IWebBusinessProcess_12_0;
  virtual HRESULT OnStartPage(IUnknown* scriptingContext) = 0;
  virtual HRESULT OnEndPage() = 0;
  virtual HRESULT get_Name(BSTR* value) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  virtual HRESULT DoProcess(VARIANT userNumber, VARIANT userText, VARIANT* result) = 0;
  virtual HRESULT RequestFind(BSTR file, BSTR indexName, int16_t findMode, VARIANT* result) = 0;
  virtual HRESULT RequestSave(VARIANT file, VARIANT* result) = 0;
  virtual HRESULT RequestClear(VARIANT file, VARIANT clearAll, VARIANT* result) = 0;
  virtual HRESULT RequestDelete(VARIANT file, VARIANT* result) = 0;
  virtual HRESULT DDValue(BSTR fileField, VARIANT option, VARIANT parameter, BSTR* value) = 0;
  // The 15 parameters, first to last (VT_ERROR DISP_E_PARAMNOTFOUND: missing).
  virtual HRESULT MXFunc(BSTR method, const VARIANT* parameters, BSTR* result) = 0;
  virtual HRESULT RequestFindByRecId(BSTR file, VARIANT recordId, VARIANT* result) = 0;
  virtual HRESULT RequestDDUpdate(BSTR file, VARIANT showErrors, VARIANT extra, VARIANT* result) = 0;
  virtual HRESULT Call(BSTR method, const VARIANT* parameters, BSTR* result) = 0;
  virtual HRESULT UTF8ToString(VARIANT* data, BSTR* result) = 0;
  virtual HRESULT StringToUTF8(BSTR data, VARIANT* result) = 0;
  virtual HRESULT RequestFindByRowId(BSTR file, BSTR rowId, VARIANT* result) = 0;
};

enum : uint32_t { WBP_CALL_PARAMETERS = 15 };

class CWebBusinessProcess final : public ComObject<CWebBusinessProcess, IWebBusinessProcess_12_0, ISupportErrorInfo,
                                                   ClassInfoFromLibrary<CWebBusinessProcess>>,
                                  public CAspEndPointHandler {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  // The class information's library and coclass.
  static HRESULT TypeLibrary(ITypeLib** out) { return pagewellTypeLibrary(out); }
  static const CLSID& ClassId() { return CLSID_WebBusinessProcess; }

  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID reserved, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override;

  HRESULT OnStartPage(IUnknown* scriptingContext) override;
  HRESULT OnEndPage() override;
  HRESULT get_Name(BSTR* value) override;
  HRESULT put_Name(BSTR value) override;
  HRESULT DoProcess(VARIANT userNumber, VARIANT userText, VARIANT* result) override;
  HRESULT RequestFind(BSTR file, BSTR indexName, int16_t findMode, VARIANT* result) override;
  HRESULT RequestSave(VARIANT file, VARIANT* result) override;
  HRESULT RequestClear(VARIANT file, VARIANT clearAll, VARIANT* result) override;
  HRESULT RequestDelete(VARIANT file, VARIANT* result) override;
  HRESULT DDValue(BSTR fileField, VARIANT option, VARIANT parameter, BSTR* value) override;
  HRESULT MXFunc(BSTR method, const VARIANT* parameters, BSTR* result) override;
  HRESULT RequestFindByRecId(BSTR file, VARIANT recordId, VARIANT* result) override;
  HRESULT RequestDDUpdate(BSTR file, VARIANT showErrors, VARIANT extra, VARIANT* result) override;
  HRESULT Call(BSTR method, const VARIANT* parameters, BSTR* result) override;
  HRESULT UTF8ToString(VARIANT* data, BSTR* result) override;
  HRESULT StringToUTF8(BSTR data, VARIANT* result) override;
  HRESULT RequestFindByRowId(BSTR file, BSTR rowId, VARIANT* result) override;

  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

 private:
  friend class ComObject<CWebBusinessProcess, IWebBusinessProcess_12_0, ISupportErrorInfo,
                         ClassInfoFromLibrary<CWebBusinessProcess>>;
  CWebBusinessProcess();
  ~CWebBusinessProcess() override;

  // The context of the ASP session that the current call runs in; none when
  // it cannot be found, so that an object kept beyond its page never uses
  // the context of a session object that is gone.
  void RefreshContext();
  // A new request record of `id` with this object's name.
  void NewRecord(BYTE* record, DWORD id) const;
  // The common path of the data-dictionary requests: the debug time-out,
  // the transaction, the answer's text as a VT_BSTR VARIANT (or BSTR).
  HRESULT Request(const BYTE* record, const void* blob, DWORD blobLength, std::u16string& text);
  HRESULT RequestToVariant(const BYTE* record, VARIANT* result, const void* blob = nullptr, DWORD blobLength = 0);
  // Sends the record, serves the program's messages and reads the final
  // answer: its text (or blob text) and its blob bytes.
  HRESULT TransactRequest(const BYTE* record, const void* blob, DWORD blobLength, std::u16string* text,
                          std::vector<BYTE>* answerBlob);
  HRESULT CallMethod(BSTR method, const VARIANT* parameters, BSTR* result);

  std::u16string name_;
};

// The page's description of a transport failure.
std::u16string ReportServerException(const CHalyardServerException& e);
// The call blob of `method` with the passed parameter texts, in order.
std::vector<BYTE> BuildCallBlob(const std::u16string& method, const std::vector<std::u16string>& parameters);
// UTF-16 to UTF-8 (a lone surrogate becomes U+FFFD) and back (each bad
// sequence becomes U+FFFD).
std::string pagewellToUtf8(const std::u16string& text);
std::u16string pagewellFromUtf8(const BYTE* bytes, size_t count);
