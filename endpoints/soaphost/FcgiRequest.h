// One FastCGI request of the web server, presented to the extension as its
// control block: method, query, the whole URL path as path information, its
// physical path in Windows form, the content type and the body (its first
// bytes preloaded), with the callbacks over the request's streams.
#pragma once
#include <fcgiapp.h>

#include <cstdint>
#include <string>

#include "platform/httpext/httpext.h"

inline constexpr uint32_t PRELOAD_LIMIT = 48 * 1024;

class CFcgiRequest {
 public:
  explicit CFcgiRequest(FCGX_Request* request);
  ~CFcgiRequest();
  CFcgiRequest(const CFcgiRequest&) = delete;
  CFcgiRequest& operator=(const CFcgiRequest&) = delete;

  // Runs the extension over the request, or answers 413 without it when the
  // body is longer than `maxBody` bytes and 400 when its length is not a
  // number. An extension that sent no header block gets a 500 answer; its
  // body bytes before one, a status or header line with a line break of its
  // own, an early end of the block and a second block are refused.
  void Run(PFN_HTTPEXTENSIONPROC proc, uint64_t maxBody);

 private:
  static CFcgiRequest* find(HCONN conn);
  static BOOL getServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
  static BOOL writeClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD flags);
  static BOOL readClient(HCONN conn, LPVOID buffer, LPDWORD size);
  static BOOL serverSupport(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size, LPDWORD dataType);

  const char* param(const char* name) const;
  void answerPlain(const char* status);

  FCGX_Request* request_;
  EXTENSION_CONTROL_BLOCK ecb_{};
  std::string method_, query_, pathInfo_, pathTranslated_, contentType_, preload_;
  bool headerSent_ = false;
};
