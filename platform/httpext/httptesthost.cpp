/*
 * Plays the web server for one extension call. The constructor fills the control block from the
 * request record and registers the host; run passes the block to the extension, whose calls come
 * back through the four static callbacks. Those get no object, just a connection id, so each looks
 * its host up in a process-wide registry, serves what the record says and collects the answer in
 * response_. A refused call sets the last error and returns FALSE. The header block has to come
 * before body bytes, and client reads go on where the preloaded part ended.
 */
#include "platform/httpext/httptesthost.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/wintypes/lasterror.h"
#include "platform/user/usererror.h"
#include "platform/wintypes/winerror.h"

namespace {
// The hosts alive, by connection id; ids are never reused.
struct TEST_HOST_REG_T {
  // Guards the map and the counter, not the hosts: find gives the lock back before its caller uses
  // the pointer, so a host must outlive the callbacks made on it.
  std::mutex lock;
  std::map<HCONN, CHttpTestHost*> hosts;
  // Counting starts at 1, so the zero ConnID of an unfilled block finds no host.
  HCONN next = 1;
};
TEST_HOST_REG_T& registry() {
  static TEST_HOST_REG_T reg;
  return reg;
}
}  // namespace

CHttpTestHost::CHttpTestHost(HttpTestRequest request) : request_(std::move(request)) {
  // The default SIZE_MAX becomes the whole body here. This has to precede cbAvailable and
  // bodyRead_, which both take the cut value.
  request_.preloaded = std::min(request_.preloaded, request_.body.size());
  ecb_.cbSize = sizeof ecb_;
  ecb_.dwVersion = httpExtVersion(6, 0);
  // The block points into request_'s own strings, so these must not change while an extension uses
  // it. An empty string still gives a pointer to its NUL, not a null pointer.
  ecb_.lpszMethod = request_.method.data();
  ecb_.lpszQueryString = request_.queryString.data();
  ecb_.lpszPathInfo = request_.pathInfo.data();
  ecb_.lpszPathTranslated = request_.pathTranslated.data();
  ecb_.lpszContentType = request_.contentType.data();
  ecb_.cbTotalBytes = DWORD(request_.body.size());
  ecb_.cbAvailable = DWORD(request_.preloaded);
  ecb_.lpbData = reinterpret_cast<LPBYTE>(request_.body.data());
  ecb_.GetServerVariable = getServerVariable;
  ecb_.WriteClient = writeClient;
  ecb_.ReadClient = readClient;
  ecb_.ServerSupportFunction = serverSupport;
  bodyRead_ = request_.preloaded;
  TEST_HOST_REG_T& reg = registry();
  std::lock_guard<std::mutex> hold(reg.lock);
  // Registered last, so a host that find returns has its block filled already.
  ecb_.ConnID = reg.next++;
  reg.hosts[ecb_.ConnID] = this;
}

CHttpTestHost::~CHttpTestHost() {
  TEST_HOST_REG_T& reg = registry();
  std::lock_guard<std::mutex> hold(reg.lock);
  reg.hosts.erase(ecb_.ConnID);
}

CHttpTestHost* CHttpTestHost::find(HCONN conn) {
  TEST_HOST_REG_T& reg = registry();
  std::lock_guard<std::mutex> hold(reg.lock);
  auto it = reg.hosts.find(conn);
  return it == reg.hosts.end() ? nullptr : it->second;
}

// Nothing is reset beforehand: a second run on the same host would go on from the read position
// reached and add to the recorded answer.
HttpTestResponse CHttpTestHost::run(PFN_HTTPEXTENSIONPROC proc) {
  response_.result = proc(&ecb_);
  return response_;
}

BOOL CHttpTestHost::getServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
  CHttpTestHost* host = find(conn);
  if (!host || !name || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto it = host->request_.variables.find(name);
  if (it == host->request_.variables.end()) {
    SetLastError(ERROR_INVALID_INDEX);
    return FALSE;
  }
  DWORD need = DWORD(it->second.size() + 1);
  if (!buffer || *size < need) {
    *size = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, it->second.c_str(), need);
  *size = need;
  return TRUE;
}

BOOL CHttpTestHost::writeClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
  CHttpTestHost* host = find(conn);
  if (!host || host->response_.headerCount == 0 || !bytes || (*bytes && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // All bytes are taken at once, so *bytes already holds the count written.
  host->response_.body.append(static_cast<const char*>(buffer), *bytes);
  return TRUE;
}

BOOL CHttpTestHost::readClient(HCONN conn, LPVOID buffer, LPDWORD size) {
  CHttpTestHost* host = find(conn);
  if (!host || !size || (*size && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HttpTestRequest& req = host->request_;
  HttpTestResponse& resp = host->response_;
  // Taken before the push, so the first read has index 0, as failingRead counts. Failed reads are
  // recorded and counted as well.
  int index = int(resp.readsAsked.size());
  resp.readsAsked.push_back(*size);
  if (req.failingRead >= 0 && index >= req.failingRead) {
    resp.readsGiven.push_back(0);
    *size = 0;
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
  }
  // At the body's end this is 0, and the read succeeds with no bytes.
  size_t n = std::min<size_t>(*size, req.body.size() - host->bodyRead_);
  if (!req.readSizes.empty()) {
    // Stays on the last entry once the list is used up: sizes {2, 4} limit the reads to 2, 4, 4
    // and so on.
    size_t k = std::min<size_t>(size_t(index), req.readSizes.size() - 1);
    n = std::min<size_t>(n, req.readSizes[k]);
  }
  std::memcpy(buffer, req.body.data() + host->bodyRead_, n);
  host->bodyRead_ += n;
  *size = DWORD(n);
  resp.readsGiven.push_back(DWORD(n));
  return TRUE;
}

BOOL CHttpTestHost::serverSupport(HCONN conn, DWORD request, LPVOID buffer, LPDWORD, LPDWORD) {
  CHttpTestHost* host = find(conn);
  if (!host || request != HSE_REQ_SEND_RESPONSE_HEADER_EX || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* info = static_cast<const HSE_SEND_HEADER_EX_INFO*>(buffer);
  HttpTestResponse& resp = host->response_;
  // A second header block is accepted and replaces the texts of the first; the count is what shows
  // a test that it was sent.
  resp.headerCount++;
  // The given lengths decide, not a NUL; a null text becomes an empty one whatever its length
  // says.
  resp.status.assign(info->pszStatus ? info->pszStatus : "", info->pszStatus ? info->cchStatus : 0);
  resp.headers.assign(info->pszHeader ? info->pszHeader : "", info->pszHeader ? info->cchHeader : 0);
  resp.keepConnection = info->fKeepConn != 0;
  return TRUE;
}

HttpTestResponse httpRunTestRequest(PFN_HTTPEXTENSIONPROC proc, const HttpTestRequest& request) {
  CHttpTestHost host(request);
  return host.run(proc);
}
