// The process's admitted accounts of its local servers: checked in a child
// process, as the rule is the process's for good once set.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/comerror.h"
#include "platform/com/local/comlocal.h"

namespace {
// Runs `body` in a child; true when it returned true.
template <class BODY>
bool inChild(BODY body) {
  pid_t p = ::fork();
  if (p == 0) _exit(body() ? 0 : 1);
  int status = 0;
  ::waitpid(p, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
HRESULT secure(const COM_SECURITY_T* rule) {
  return CoInitializeSecurity(rule, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                              EOAC_NONE, nullptr);
}
}  // namespace

TEST(ComSecurity, TheRuleAdmitsItsAccountsOnlyAndIsSetOnce) {
  const uint32_t me = uint32_t(::getuid());
  EXPECT_TRUE(inChild([&] {
    // Before any rule: root and this account.
    return comLocalPeerAllowed(0) && comLocalPeerAllowed(me) && !comLocalPeerAllowed(54321);
  }));
  EXPECT_TRUE(inChild([&] {
    COM_SECURITY_T rule{me, 0, 2, {4242, 777}};
    COM_SECURITY_T again{me, 0, 1, {54321}};
    return secure(&rule) == S_OK && comLocalPeerAllowed(4242) && comLocalPeerAllowed(777) &&
           !comLocalPeerAllowed(0) && !comLocalPeerAllowed(me) && secure(&again) == HRESULT(int32_t(0x80010119u)) &&
           !comLocalPeerAllowed(54321);
  }));
  EXPECT_TRUE(inChild([&] {
    COM_SECURITY_T nobody{me, 0, 0, {}};
    COM_SECURITY_T tooMany{me, 0, 9, {}};
    return secure(nullptr) == E_INVALIDARG && secure(&nobody) == E_INVALIDARG && secure(&tooMany) == E_INVALIDARG &&
           comLocalPeerAllowed(me);
  }));
}
