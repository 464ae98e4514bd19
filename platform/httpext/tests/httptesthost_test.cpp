// The test host keeps the web server's contract for server variables and
// client reads, so that extensions tested on it meet the real one.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/httpext/httptesthost.h"
#include "platform/user/usererror.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {

TEST(HttpTestHost, ServerVariableResults) {
  HttpTestRequest r;
  r.variables["REMOTE_ADDR"] = "10.0.0.1";
  CHttpTestHost host(r);
  EXTENSION_CONTROL_BLOCK* ecb = host.ecb();
  char buffer[32];
  struct Case {
    const char* name;
    DWORD size;
    BOOL ok;
    DWORD error;
    DWORD sizeAfter;
  } cases[] = {
      {"REMOTE_ADDR", 32, TRUE, 0, 9},
      {"REMOTE_ADDR", 9, TRUE, 0, 9},
      {"REMOTE_ADDR", 8, FALSE, ERROR_INSUFFICIENT_BUFFER, 9},
      {"REMOTE_HOST", 32, FALSE, ERROR_INVALID_INDEX, 32},
  };
  for (const Case& c : cases) {
    DWORD size = c.size;
    // Cleared so that the error checked below can only come from this call.
    SetLastError(0);
    EXPECT_EQ(ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(c.name), buffer, &size), c.ok) << c.name;
    EXPECT_EQ(size, c.sizeAfter) << c.name << c.size;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error) << c.name << c.size;
    }
  }
  // A stale connection id is refused.
  DWORD size = 32;
  // Ids count up from 1 and few hosts are made here, so this one belongs to none.
  EXPECT_EQ(ecb->GetServerVariable(ecb->ConnID + 1000, const_cast<char*>("REMOTE_ADDR"), buffer, &size), FALSE);
}

// With 3 of 10 bytes preloaded, reads start at "3". Read 0 is limited to 2 bytes ("34") and read 1
// to 4 ("5678"). Read 2 repeats the limit of 4 but finds one byte left ("9"), and read 3 is the
// one set to fail.
TEST(HttpTestHost, ClientReadsFollowTheRecord) {
  HttpTestRequest r;
  r.body = "0123456789";
  r.preloaded = 3;
  r.readSizes = {2, 4};
  r.failingRead = 3;
  CHttpTestHost host(r);
  EXTENSION_CONTROL_BLOCK* ecb = host.ecb();
  EXPECT_EQ(ecb->cbTotalBytes, 10u);
  EXPECT_EQ(ecb->cbAvailable, 3u);
  EXPECT_EQ(std::memcmp(ecb->lpbData, "012", 3), 0);
  char buf[16];
  DWORD size = 16;
  ASSERT_TRUE(ecb->ReadClient(ecb->ConnID, buf, &size));
  EXPECT_EQ(std::string(buf, size), "34");
  size = 16;
  ASSERT_TRUE(ecb->ReadClient(ecb->ConnID, buf, &size));
  EXPECT_EQ(std::string(buf, size), "5678");
  size = 16;
  ASSERT_TRUE(ecb->ReadClient(ecb->ConnID, buf, &size));
  EXPECT_EQ(std::string(buf, size), "9");
  size = 16;
  EXPECT_FALSE(ecb->ReadClient(ecb->ConnID, buf, &size));
  // The failed read is listed too, with its full 16 bytes asked and 0 given.
  EXPECT_EQ(host.response().readsAsked, std::vector<uint32_t>({16, 16, 16, 16}));
  EXPECT_EQ(host.response().readsGiven, std::vector<uint32_t>({2, 4, 1, 0}));
}

// The early bytes look like a header line and its closing empty line, which is just what a server
// must not let through as body. The same call succeeds once the header block is sent, and the
// refused bytes are not in the recorded body.
TEST(HttpTestHost, BodyOnlyAfterTheHeaderBlock) {
  CHttpTestHost host(HttpTestRequest{});
  EXTENSION_CONTROL_BLOCK* ecb = host.ecb();
  char early[] = "X-Early: 1\r\n\r\n";
  DWORD n = DWORD(std::strlen(early));
  SetLastError(0);
  EXPECT_FALSE(ecb->WriteClient(ecb->ConnID, early, &n, HSE_IO_SYNC));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // The lengths leave out the NUL: 6 for the status, 17 + 4 = 21 for the header line with its two
  // CR LF pairs.
  HSE_SEND_HEADER_EX_INFO info{"200 OK", "Content-Length: 4\r\n\r\n", 6, 21, FALSE};
  ASSERT_TRUE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr, nullptr));
  char body[] = "body";
  n = 4;
  EXPECT_TRUE(ecb->WriteClient(ecb->ConnID, body, &n, HSE_IO_SYNC));
  EXPECT_EQ(host.response().body, "body");
  EXPECT_EQ(host.response().headers, "Content-Length: 4\r\n\r\n");
}

}  // namespace
