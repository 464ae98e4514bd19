// The web server's extension interface: the control block that the server
// hands an extension for each request, with the callbacks through which the
// extension reads server variables and the request body and writes its
// answer, and the three exports an extension library gives. Hosts fill the
// block (the FastCGI host soapwell-fcgi, the test host of httptesthost.h);
// extensions see only this header.
#pragma once
#include "platform/wintypes/wintypes.h"

typedef uint32_t HCONN;  // the host's connection of one request

enum : DWORD {
  HSE_MAX_EXT_DLL_NAME_LEN = 256,
  HSE_LOG_BUFFER_LEN = 80,
};

// Results of HttpExtensionProc.
enum : DWORD {
  HSE_STATUS_SUCCESS = 1,
  HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2,
  HSE_STATUS_PENDING = 3,
  HSE_STATUS_ERROR = 4,
};

// Requests of ServerSupportFunction and flags of WriteClient.
enum : DWORD {
  HSE_REQ_SEND_RESPONSE_HEADER_EX = 1016,
  HSE_IO_SYNC = 1,
};

// The extension's version: major in the high word, minor in the low word.
constexpr DWORD httpExtVersion(WORD major, WORD minor) { return (DWORD(major) << 16) | minor; }

struct HSE_VERSION_INFO {
  DWORD dwExtensionVersion;
  CHAR lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
};

// The status line text (such as "200 OK") and the header block (lines ended
// by CR LF, the block by an empty line) of HSE_REQ_SEND_RESPONSE_HEADER_EX.
// Without keep-connection the host closes the client's connection after the
// answer. soapwell-fcgi refuses a status with a CR or LF, a header line with a CR
// or LF of its own or an empty line before the block's end, and a second
// header block.
struct HSE_SEND_HEADER_EX_INFO {
  LPCSTR pszStatus;
  LPCSTR pszHeader;
  DWORD cchStatus;
  DWORD cchHeader;
  BOOL fKeepConn;
};

struct EXTENSION_CONTROL_BLOCK {
  DWORD cbSize;
  DWORD dwVersion;
  HCONN ConnID;
  DWORD dwHttpStatusCode;
  CHAR lpszLogData[HSE_LOG_BUFFER_LEN];
  LPSTR lpszMethod;          // "GET", "POST", ... as the client wrote it
  LPSTR lpszQueryString;     // the raw query, without "?"; "" when none
  LPSTR lpszPathInfo;        // the whole URL path
  LPSTR lpszPathTranslated;  // the physical path of the URL path (Windows form)
  DWORD cbTotalBytes;        // the body's length
  DWORD cbAvailable;         // how many of its bytes lpbData holds already
  LPBYTE lpbData;
  LPSTR lpszContentType;

  // Copies the variable and its NUL into the buffer and sets *size to the
  // bytes copied. FALSE with ERROR_INSUFFICIENT_BUFFER (and *size the bytes
  // needed) when it does not fit, ERROR_INVALID_INDEX when the request has
  // no such variable.
  BOOL (*GetServerVariable)(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
  // Writes *bytes bytes to the client (HSE_IO_SYNC); *bytes is set to the
  // count written. FALSE when the client cannot be written to, and before
  // the header block has been sent (the bytes would be read as headers).
  BOOL (*WriteClient)(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD flags);
  // Reads at most *size body bytes past the preloaded ones; *size is set to
  // the count read (0 at the end). FALSE when the read failed.
  BOOL (*ReadClient)(HCONN conn, LPVOID buffer, LPDWORD size);
  BOOL (*ServerSupportFunction)(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size, LPDWORD dataType);
};

// The exports of an extension library, by these names.
typedef BOOL (*PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO* version);
typedef DWORD (*PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK* ecb);
typedef BOOL (*PFN_TERMINATEEXTENSION)(DWORD flags);

enum : DWORD { HSE_TERM_MUST_UNLOAD = 1 };
