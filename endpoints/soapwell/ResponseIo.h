// What every request handler of the extension shares with the web server:
// server variables, the client's address, the response header block and the
// body write, and the HTML error page of a failed page or invocation.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

#include "platform/httpext/httpext.h"

inline constexpr char WEB_SERVICE_HEADER[] = "Web-Service: Visual Morvex 12.0\r\n";
inline constexpr char CACHE_CONTROL_HEADER[] = "Cache-Control: private, max-age=0\r\n";

// The variable read into a 1024-byte buffer; empty when the server does not
// have it or it does not fit.
std::string ReadServerVariable(EXTENSION_CONTROL_BLOCK* ecb, const char* name);

// "REMOTE_ADDR" in UTF-16 (from the ANSI code page).
std::u16string GetClientAddress(EXTENSION_CONTROL_BLOCK* ecb);

// The header block of every answer: the Web-Service and Cache-Control lines,
// "Content-Type" when `contentType` is not null, "Content-Length" and the
// empty line, each ended by CR LF.
std::string BuildResponseHeaders(const char* contentType, int32_t contentLength);

// Sends the status line text and the header block in one request; without
// keep-connection the server closes the connection after the answer.
void SendResponseHeaders(EXTENSION_CONTROL_BLOCK* ecb, const char* status, const char* contentType,
                         int32_t contentLength, bool keepConnection);

// One synchronous write of the whole body.
void WriteResponseBody(EXTENSION_CONTROL_BLOCK* ecb, const void* bytes, uint32_t length);

// The answer of a page or an HTTP invocation that failed: the HTML error
// page for `failure` (by default the exception being handled), 500, without
// keep-connection.
void WriteErrorPage(EXTENSION_CONTROL_BLOCK* ecb, std::exception_ptr failure = std::current_exception());
