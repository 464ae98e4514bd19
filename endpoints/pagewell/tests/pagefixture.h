// The ASP endpoint's handler as a page meets it: the test host's page with
// its object context, a stand-in for the ASP session object that keeps the
// page context, and a socket pair whose far end plays the server relaying
// the program's requests.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "endpoints/pagewell/CAspEndPointHandler.h"
#include "endpoints/pagewell/IHalyardServerSession.h"
#include "tests/support/asphost/asphost.h"

namespace pagetest {

// Holds the page context as the ASP session object does: a reference on
// each of the page's objects while a page runs.
class StandInSession final : public ComObject<StandInSession, IHalyardServerSession_12_0> {
 public:
  HalyardContextInfo info;
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t, LCID, DISPID* ids) override {
    std::u16string n(names[0]);
    if (n == u"OnStartPage") *ids = 1;
    else if (n == u"OnEndPage") *ids = 2;
    else return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*, uint32_t*) override {
    if (id == 1) return OnStartPage(params && params->cArgs == 1 ? params->rgvarg[0].punkVal : nullptr);
    if (id == 2) return OnEndPage();
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT OnStartPage(IUnknown* unknown) override {
    ComRef<IScriptingContext> page;
    if (!unknown || FAILED(unknown->QueryInterface(IScriptingContext::IID_, page.putVoid()))) return E_FAIL;
    if (info.pageCount++ == 0) {
      page->get_Request(&info.request);
      page->get_Response(&info.response);
      page->get_Session(&info.session);
      page->get_Server(&info.server);
      page->get_Application(&info.application);
    }
    return S_OK;
  }
  HRESULT OnEndPage() override {
    if (--info.pageCount == 0) {
      IUnknown* held[] = {info.request, info.response, info.session, info.server, info.application};
      for (IUnknown* p : held)
        if (p) p->Release();
      info.request = nullptr;
      info.response = nullptr;
      info.session = nullptr;
      info.server = nullptr;
      info.application = nullptr;
    }
    return S_OK;
  }
  HRESULT Initialize(BSTR) override { return S_OK; }
  HRESULT GetHalyardContextInfo(void** out) override {
    *out = &info;
    return S_OK;
  }
};

// A record as the server reads it off the pipe, with its blob.
struct Rec {
  std::vector<BYTE> bytes;
  std::vector<BYTE> blob;
  uint32_t Id() const { return Get32(104); }
  uint16_t Reply() const { return uint16_t(bytes[0] | bytes[1] << 8); }
  uint16_t Kind() const { return uint16_t(bytes[2] | bytes[3] << 8); }
  uint32_t BlobLength() const { return Get32(108); }
  uint32_t Get32(size_t at) const {
    uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  }
  std::u16string Text(size_t at, size_t chars) const { return recordTextField(bytes.data(), at, chars); }
  uint16_t Ok() const { return uint16_t(bytes[112] | bytes[113] << 8); }
  std::u16string CompleteText() const { return Text(114, 255); }
  std::u16string BlobText() const {
    std::u16string s;
    for (size_t i = 0; i + 1 < blob.size(); i += 2) s += char16_t(blob[i] | blob[i + 1] << 8);
    return s;
  }
};

// A record to send: MessageSize(id) bytes, zero but for the header.
struct Out {
  std::vector<BYTE> bytes;
  std::vector<BYTE> blob;
  Out(uint32_t id, bool reply = false) : bytes(CMessageTransporter::MessageSize(id), 0) {
    bytes[0] = reply ? 1 : 0;
    bytes[2] = 4;  // from the runtime's client
    std::memcpy(&bytes[104], &id, 4);
  }
  Out& Put32(size_t at, uint32_t v) {
    std::memcpy(&bytes[at], &v, 4);
    return *this;
  }
  Out& PutDouble(size_t at, double v) {
    std::memcpy(&bytes[at], &v, 8);
    return *this;
  }
  Out& PutText(size_t at, const std::u16string& s) {
    std::memcpy(&bytes[at], s.data(), s.size() * 2);
    return *this;
  }
  Out& Blob(std::vector<BYTE> b) {
    blob = std::move(b);
    return Put32(108, uint32_t(blob.size()));
  }
  Out& BlobText(const std::u16string& s, bool nul) {
    std::vector<BYTE> b;
    for (char16_t c : s) b.push_back(BYTE(c)), b.push_back(BYTE(c >> 8));
    if (nul) b.push_back(0), b.push_back(0);
    return Blob(b);
  }
};

inline std::vector<BYTE> completeBytes() {
  Out c(MSG_COMPLETE);
  c.bytes[112] = 1;
  return c.bytes;
}

class Handler : public CAspEndPointHandler {
 public:
  using CAspEndPointHandler::CAspEndPointHandler;
};

class PageTest : public ::testing::Test {
 protected:
  asphost::Host host;
  ComRef<StandInSession> aspSession = ComRef<StandInSession>::Adopt(new StandInSession);
  ComRef<asphost::ScriptingContext> page = host.NewPage();
  int endpointEnd = -1, serverEnd = -1;

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    endpointEnd = fds[0];
    serverEnd = fds[1];
    aspSession->info.pipe = endpointEnd;
    host.DeclareSessionObject(u"HalyardServerSession", aspSession.get());
  }
  void TearDown() override {
    if (endpointEnd >= 0) ::close(endpointEnd);
    if (serverEnd >= 0) ::close(serverEnd);
  }
  asphost::Request& Req() { return *page->request.get(); }
  asphost::Response& Resp() { return *page->response.get(); }

  // Runs `body` inside a page of the session.
  void InPage(const std::function<void()>& body) { host.RunPage(page.get(), {aspSession.get()}, body); }

  void Write(const std::vector<BYTE>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(serverEnd, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += size_t(n);
    }
  }
  // The server relays the messages and then the final MSG_COMPLETE; the
  // handler serves them inside a transaction of its own transporter.
  void Serve(CAspEndPointHandler& h, const std::vector<Out>& messages) {
    ASSERT_EQ(h.EnsureTransporter(), S_OK);
    for (const Out& m : messages) {
      Write(m.bytes);
      Write(m.blob);
    }
    Write(completeBytes());
    h.Transporter()->Transact(false);
  }
  // Everything the endpoint wrote so far.
  std::vector<Rec> Drain() {
    std::vector<Rec> out;
    for (;;) {
      pollfd p{serverEnd, POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) break;
      Rec r;
      r.bytes = ReadN(112);
      if (r.bytes.size() < 112) break;
      uint32_t size = CMessageTransporter::MessageSize(r.Id());
      auto rest = ReadN(size - 112);
      r.bytes.insert(r.bytes.end(), rest.begin(), rest.end());
      r.blob = ReadN(r.BlobLength());
      out.push_back(std::move(r));
    }
    return out;
  }
  std::vector<BYTE> ReadN(size_t n) {
    std::vector<BYTE> b(n);
    size_t got = 0;
    while (got < n) {
      pollfd p{serverEnd, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1) break;
      ssize_t r = ::read(serverEnd, b.data() + got, n - got);
      if (r <= 0) break;
      got += size_t(r);
    }
    b.resize(got);
    return b;
  }
  // One request with a reply: the single MSG_COMPLETE it gets.
  Rec Ask(CAspEndPointHandler& h, const Out& m) {
    Serve(h, {m});
    auto recs = Drain();
    EXPECT_EQ(recs.size(), 1u);
    return recs.empty() ? Rec{std::vector<BYTE>(624, 0), {}} : recs[0];
  }
};

inline Out named(uint32_t id, const std::u16string& name) { return Out(id, true).PutText(112, name); }

}  // namespace pagetest
