/*
 * Wraps the control block's callbacks for reading server variables and sending answers. An answer
 * is its headers, which already state the body's length, followed by the body in one write. Error
 * pages take the same two steps.
 */
#include "endpoints/soapwell/ResponseIo.h"

#include <cstdio>
#include <cstring>

#include "endpoints/soapwell/ErrorPage.h"
#include "platform/codepage/codepage.h"

namespace {
constexpr DWORD VARIABLE_BUFFER = 1024;
}

std::string ReadServerVariable(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
  char buffer[VARIABLE_BUFFER];
  buffer[0] = 0;
  DWORD size = VARIABLE_BUFFER;
  // The result is not looked at: a variable that is absent or does not fit
  // leaves the buffer as it was. A host that writes without the terminator
  // still yields no more than the buffer.
  if (ecb && ecb->GetServerVariable) ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer, &size);
  return std::string(buffer, strnlen(buffer, VARIABLE_BUFFER));
}

std::u16string GetClientAddress(EXTENSION_CONTROL_BLOCK* ecb) {
  std::string address = ReadServerVariable(ecb, "REMOTE_ADDR");
  if (address.empty()) return {};
  // One UTF-16 unit per byte is room enough for an address; the string is then cut to the units
  // written, or to nothing when the conversion fails.
  std::u16string wide(address.size(), u'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, address.data(), int(address.size()), wide.data(), int(wide.size()));
  wide.resize(n > 0 ? size_t(n) : 0);
  return wide;
}

std::string BuildResponseHeaders(const char* contentType, int32_t contentLength) {
  std::string block = WEB_SERVICE_HEADER;
  block += CACHE_CONTROL_HEADER;
  if (contentType) {
    block += "Content-Type: ";
    block += contentType;
    block += "\r\n";
  }
  char length[16];
  std::snprintf(length, sizeof length, "%d", int(contentLength));
  block += "Content-Length: ";
  block += length;
  block += "\r\n\r\n";
  return block;
}

void SendResponseHeaders(EXTENSION_CONTROL_BLOCK* ecb, const char* status, const char* contentType,
                         int32_t contentLength, bool keepConnection) {
  std::string block = BuildResponseHeaders(contentType, contentLength);
  HSE_SEND_HEADER_EX_INFO info{};
  // The structure only points into the status and the block, so both must live until the call
  // returns. The lengths leave out the NUL.
  info.pszStatus = status;
  info.cchStatus = DWORD(std::strlen(status));
  info.pszHeader = block.c_str();
  info.cchHeader = DWORD(block.size());
  info.fKeepConn = keepConnection ? TRUE : FALSE;
  ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr, nullptr);
}

void WriteResponseBody(EXTENSION_CONTROL_BLOCK* ecb, const void* bytes, uint32_t length) {
  // The count goes in as the length to write and is overwritten with the bytes written, hence the
  // local copy.
  DWORD count = length;
  ecb->WriteClient(ecb->ConnID, const_cast<void*>(bytes), &count, HSE_IO_SYNC);
}

void WriteErrorPage(EXTENSION_CONTROL_BLOCK* ecb, std::exception_ptr failure) {
  // The page is built before the headers go out, since they need its size; if building it throws,
  // nothing has been sent.
  std::string page = ErrorPageFor(failure);
  SendResponseHeaders(ecb, ERROR_PAGE_STATUS, ERROR_PAGE_CONTENT_TYPE, int32_t(page.size()), false);
  WriteResponseBody(ecb, page.data(), uint32_t(page.size()));
}
