#include "FcgiRequest.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/user/usererror.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// The requests being run, by connection id; ids are never reused.
struct FCGI_CONN_REG_T {
  std::mutex lock;
  std::map<HCONN, CFcgiRequest*> requests;
  HCONN next = 1;
};
FCGI_CONN_REG_T& connections() {
  static FCGI_CONN_REG_T reg;
  return reg;
}

// A body length as the web server gives it: decimal digits only, none
// meaning 0; false for anything else or more than 2^63.
bool parseLength(const char* text, uint64_t* length) {
  *length = 0;
  if (!text) return true;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9' || *length > (UINT64_MAX >> 1) / 10) return false;
    *length = *length * 10 + uint64_t(*p - '0');
  }
  return true;
}

// Header lines each ended by CR LF, none empty and none with a CR or LF of
// its own.
bool headerLines(const std::string& block) {
  for (size_t at = 0; at < block.size();) {
    size_t end = block.find("\r\n", at);
    if (end == std::string::npos || end == at) return false;
    if (block.find_first_of("\r\n", at) != end) return false;
    at = end + 2;
  }
  return true;
}

// The extension sees paths in the system's Windows form; the file layer maps
// "\" back.
std::string windowsForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}
}  // namespace

CFcgiRequest::CFcgiRequest(FCGX_Request* request) : request_(request) {
  FCGI_CONN_REG_T& reg = connections();
  std::lock_guard<std::mutex> hold(reg.lock);
  ecb_.ConnID = reg.next++;
  reg.requests[ecb_.ConnID] = this;
}

CFcgiRequest::~CFcgiRequest() {
  FCGI_CONN_REG_T& reg = connections();
  std::lock_guard<std::mutex> hold(reg.lock);
  reg.requests.erase(ecb_.ConnID);
}

CFcgiRequest* CFcgiRequest::find(HCONN conn) {
  FCGI_CONN_REG_T& reg = connections();
  std::lock_guard<std::mutex> hold(reg.lock);
  auto it = reg.requests.find(conn);
  return it == reg.requests.end() ? nullptr : it->second;
}

const char* CFcgiRequest::param(const char* name) const { return FCGX_GetParam(name, request_->envp); }

void CFcgiRequest::answerPlain(const char* status) {
  std::string head = std::string("Status: ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  FCGX_PutStr(head.data(), int(head.size()), request_->out);
  headerSent_ = true;
}

void CFcgiRequest::Run(PFN_HTTPEXTENSIONPROC proc, uint64_t maxBody) {
  uint64_t total = 0;
  if (!parseLength(param("CONTENT_LENGTH"), &total)) return answerPlain("400 Bad Request");
  if (total > maxBody || total > UINT32_MAX) return answerPlain("413 Request Entity Too Large");

  auto text = [this](const char* name) { const char* v = param(name); return std::string(v ? v : ""); };
  method_ = text("REQUEST_METHOD");
  query_ = text("QUERY_STRING");
  pathInfo_ = text("SCRIPT_NAME") + text("PATH_INFO");
  pathTranslated_ = windowsForm(text("SCRIPT_FILENAME") + text("PATH_INFO"));
  contentType_ = text("CONTENT_TYPE");

  preload_.resize(std::min<uint64_t>(total, PRELOAD_LIMIT));
  int got = preload_.empty() ? 0 : FCGX_GetStr(preload_.data(), int(preload_.size()), request_->in);
  preload_.resize(size_t(std::max(got, 0)));

  ecb_.cbSize = sizeof ecb_;
  ecb_.dwVersion = httpExtVersion(6, 0);
  ecb_.lpszMethod = method_.data();
  ecb_.lpszQueryString = query_.data();
  ecb_.lpszPathInfo = pathInfo_.data();
  ecb_.lpszPathTranslated = pathTranslated_.data();
  ecb_.lpszContentType = contentType_.data();
  ecb_.cbTotalBytes = DWORD(total);
  ecb_.cbAvailable = DWORD(preload_.size());
  ecb_.lpbData = reinterpret_cast<LPBYTE>(preload_.data());
  ecb_.GetServerVariable = getServerVariable;
  ecb_.WriteClient = writeClient;
  ecb_.ReadClient = readClient;
  ecb_.ServerSupportFunction = serverSupport;
  proc(&ecb_);
  if (!headerSent_) answerPlain("500 Internal Server Error");
}

BOOL CFcgiRequest::getServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
  CFcgiRequest* self = find(conn);
  if (!self || !name || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The path variables are the control block's, as the extension sees them.
  const char* value = nullptr;
  if (std::strcmp(name, "PATH_INFO") == 0)
    value = self->pathInfo_.c_str();
  else if (std::strcmp(name, "PATH_TRANSLATED") == 0)
    value = self->pathTranslated_.c_str();
  else
    value = self->param(name);
  if (!value) {
    SetLastError(ERROR_INVALID_INDEX);
    return FALSE;
  }
  DWORD need = DWORD(std::strlen(value) + 1);
  if (!buffer || *size < need) {
    *size = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, value, need);
  *size = need;
  return TRUE;
}

BOOL CFcgiRequest::writeClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
  CFcgiRequest* self = find(conn);
  // Body bytes before the header block would be read as headers.
  if (!self || !self->headerSent_ || !bytes || (*bytes && !buffer) || *bytes > INT32_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int n = FCGX_PutStr(static_cast<const char*>(buffer), int(*bytes), self->request_->out);
  if (n < 0 || DWORD(n) != *bytes) {
    *bytes = n < 0 ? 0 : DWORD(n);
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
  }
  return TRUE;
}

BOOL CFcgiRequest::readClient(HCONN conn, LPVOID buffer, LPDWORD size) {
  CFcgiRequest* self = find(conn);
  if (!self || !size || (*size && !buffer) || *size > INT32_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int n = FCGX_GetStr(static_cast<char*>(buffer), int(*size), self->request_->in);
  if (n < 0 || FCGX_GetError(self->request_->in) != 0) {
    *size = 0;
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
  }
  *size = DWORD(n);
  return TRUE;
}

BOOL CFcgiRequest::serverSupport(HCONN conn, DWORD request, LPVOID buffer, LPDWORD, LPDWORD) {
  CFcgiRequest* self = find(conn);
  if (!self || request != HSE_REQ_SEND_RESPONSE_HEADER_EX || !buffer || self->headerSent_) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* info = static_cast<const HSE_SEND_HEADER_EX_INFO*>(buffer);
  std::string status(info->pszStatus ? info->pszStatus : "", info->pszStatus ? info->cchStatus : 0);
  std::string block(info->pszHeader ? info->pszHeader : "", info->pszHeader ? info->cchHeader : 0);
  // The block ends with its empty line; "Connection: close" goes before it.
  if (block.size() >= 4 && block.compare(block.size() - 4, 4, "\r\n\r\n") == 0)
    block.resize(block.size() - 2);
  else if (!block.empty() && (block.size() < 2 || block.compare(block.size() - 2, 2, "\r\n") != 0))
    block += "\r\n";
  // Neither the status nor a header line may carry lines of its own, and
  // the block may not end early: what follows would reach the client as
  // headers or as the body.
  if (status.empty() || status.find_first_of("\r\n") != std::string::npos || !headerLines(block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!info->fKeepConn) block += "Connection: close\r\n";
  block += "\r\n";
  std::string head = "Status: " + status + "\r\n" + block;
  self->headerSent_ = true;
  return FCGX_PutStr(head.data(), int(head.size()), self->request_->out) == int(head.size()) ? TRUE : FALSE;
}
