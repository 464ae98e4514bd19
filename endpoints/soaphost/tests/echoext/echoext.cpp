// A stand-in extension for the host's tests, loaded as libsoapwell.so from a
// directory of its own: it answers every request with what its control
// block holds, a few server variables as it reads them, and the body as the
// body stream reads it. The query "close" asks for the connection to be
// closed after the answer; "nohead" answers nothing at all; "bodyfirst"
// writes header-like bytes before any header block; "badhead" offers status
// lines and header blocks with line breaks of their own, then answers how
// many of them the host refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "endpoints/soapwell/HttpInputStream.h"
#include "endpoints/soapwell/ResponseIo.h"
#include "platform/httpext/httpext.h"

#define ECHO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string line(const char* name, const char* value) { return std::string(name) + "=" + (value ? value : "(null)") + "\n"; }
std::string line(const char* name, const std::string& value) { return line(name, value.c_str()); }
std::string line(const char* name, unsigned long value) { return line(name, std::to_string(value)); }

// The result and size of a read into a buffer of `size` bytes.
std::string probe(EXTENSION_CONTROL_BLOCK* ecb, const char* name, DWORD size) {
  char buffer[64] = {};
  DWORD n = size;
  BOOL ok = ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer, &n);
  return std::to_string(ok) + "," + std::to_string(n);
}
}  // namespace

ECHO_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  version->dwExtensionVersion = httpExtVersion(6, 0);
  std::strcpy(version->lpszExtensionDesc, "echo");
  return TRUE;
}

namespace {
BOOL sendHead(EXTENSION_CONTROL_BLOCK* ecb, const std::string& status, const std::string& block) {
  HSE_SEND_HEADER_EX_INFO info{};
  info.pszStatus = status.c_str();
  info.cchStatus = DWORD(status.size());
  info.pszHeader = block.c_str();
  info.cchHeader = DWORD(block.size());
  info.fKeepConn = FALSE;
  return ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr, nullptr);
}

// The misbehaving answers of the queries above; false for any other query.
bool misbehave(EXTENSION_CONTROL_BLOCK* ecb) {
  std::string query = ecb->lpszQueryString;
  if (query == "nohead") return true;
  if (query == "bodyfirst") {
    std::string bytes = "X-Injected: 1\r\n\r\nbody";
    DWORD n = DWORD(bytes.size());
    ecb->WriteClient(ecb->ConnID, bytes.data(), &n, HSE_IO_SYNC);
    return true;
  }
  if (query != "badhead") return false;
  const std::string good = "Content-Length: 0\r\n\r\n";
  struct {
    const char* status;
    const char* block;
  } offers[] = {
      {"200 OK\r\nX-Injected: 1", ""},
      {"200 OK\nX-Injected: 1", ""},
      {"200 OK\rX-Injected: 1", ""},
      {"200 OK", "X-A: 1\nX-Injected: 1\r\n\r\n"},
      {"200 OK", "X-A: 1\rX-Injected: 1\r\n\r\n"},
      {"200 OK", "X-A: 1\r\n\r\nX-Injected: 1\r\n\r\n"},
      {"200 OK", "\r\nX-Injected: 1\r\n\r\n"},
  };
  int refused = 0;
  for (const auto& offer : offers) {
    std::string block = offer.block;
    if (block.empty()) block = good;
    if (!sendHead(ecb, offer.status, block)) refused++;
  }
  std::string text = line("refused", std::to_string(refused));
  std::string block = "Content-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n";
  sendHead(ecb, "200 OK", block);
  WriteResponseBody(ecb, text.data(), uint32_t(text.size()));
  return true;
}
}  // namespace

ECHO_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  if (misbehave(ecb)) return HSE_STATUS_SUCCESS;
  std::string text = line("method", ecb->lpszMethod) + line("query", ecb->lpszQueryString) +
                     line("pathinfo", ecb->lpszPathInfo) + line("translated", ecb->lpszPathTranslated) +
                     line("contenttype", ecb->lpszContentType) + line("total", ecb->cbTotalBytes) +
                     line("available", ecb->cbAvailable) + line("script", ReadServerVariable(ecb, "SCRIPT_NAME")) +
                     line("remote", ReadServerVariable(ecb, "REMOTE_ADDR")) +
                     line("var_path_info", ReadServerVariable(ecb, "PATH_INFO")) +
                     line("var_path_translated", ReadServerVariable(ecb, "PATH_TRANSLATED")) +
                     line("short", probe(ecb, "REQUEST_METHOD", 2)) + line("absent", probe(ecb, "NO_SUCH_VARIABLE", 64));
  httputils::CHttpInputStream in(ecb);
  std::string body;
  char buffer[4096];
  for (int32_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) body.append(buffer, size_t(n));
  text += line("bodylen", body.size()) + "body:\n" + body;
  bool keep = std::strcmp(ecb->lpszQueryString, "close") != 0;
  SendResponseHeaders(ecb, "200 OK", "text/plain", int32_t(text.size()), keep);
  WriteResponseBody(ecb, text.data(), uint32_t(text.size()));
  return HSE_STATUS_SUCCESS;
}

// Leaves a mark in the file named by VX_ECHO_TERMINATED, for the host's
// stop test.
ECHO_EXPORT BOOL TerminateExtension(DWORD) {
  if (const char* mark = std::getenv("VX_ECHO_TERMINATED"))
    if (FILE* f = std::fopen(mark, "w")) {
      std::fputs("terminated\n", f);
      std::fclose(f);
    }
  return TRUE;
}
