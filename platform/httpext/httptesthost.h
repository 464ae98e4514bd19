// A web server in a test's own process for extensions: one request record in,
// the extension's answer out (status, header block, keep-connection flag,
// body) with every client read it made. The body is served as the record
// says: a preloaded part, then client reads of at most the given sizes, and
// optionally a read that fails. Like the real host it refuses body bytes
// before the header block.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/httpext/httpext.h"

struct HttpTestRequest {
  std::string method = "GET";
  std::string queryString;
  std::string pathInfo;        // the whole URL path
  std::string pathTranslated;  // its physical path
  std::string contentType;
  std::string body;
  size_t preloaded = SIZE_MAX;         // body bytes preloaded (cut to the body's length)
  std::vector<uint32_t> readSizes;     // most bytes per client read, in turn; the last repeats; none: as asked
  int failingRead = -1;                // this client read (counted from 0) fails, and every one after it
  std::map<std::string, std::string> variables;  // server variables by name ("SCRIPT_NAME", "REMOTE_ADDR")
};

struct HttpTestResponse {
  int headerCount = 0;   // send-header requests made
  std::string status;    // of the last one
  std::string headers;
  bool keepConnection = false;
  std::string body;      // every byte written
  std::vector<uint32_t> readsAsked;  // the size of each client read asked for
  std::vector<uint32_t> readsGiven;  // and the bytes it gave (0 for a failed one)
  DWORD result = 0;      // what the extension answered
};

// One request's control block and its answer so far. The block is valid
// while the host lives; its callbacks find the host by its connection id.
class CHttpTestHost {
 public:
  explicit CHttpTestHost(HttpTestRequest request);
  ~CHttpTestHost();
  CHttpTestHost(const CHttpTestHost&) = delete;
  CHttpTestHost& operator=(const CHttpTestHost&) = delete;

  EXTENSION_CONTROL_BLOCK* ecb() { return &ecb_; }
  const HttpTestResponse& response() const { return response_; }

  // Runs the request through the extension's HttpExtensionProc.
  HttpTestResponse run(PFN_HTTPEXTENSIONPROC proc);

 private:
  static BOOL getServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
  static BOOL writeClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD flags);
  static BOOL readClient(HCONN conn, LPVOID buffer, LPDWORD size);
  static BOOL serverSupport(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size, LPDWORD dataType);
  static CHttpTestHost* find(HCONN conn);

  HttpTestRequest request_;
  HttpTestResponse response_;
  EXTENSION_CONTROL_BLOCK ecb_{};
  size_t bodyRead_ = 0;  // body bytes handed out by client reads
};

// Runs one request through the extension.
HttpTestResponse httpRunTestRequest(PFN_HTTPEXTENSIONPROC proc, const HttpTestRequest& request);
