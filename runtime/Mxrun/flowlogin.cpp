// Command group 19 (codes 1220 to 1226): the server login names, log in and
// out, the transaction retry limit and database attributes of the entry file.
#include <cstring>

#include "dbapi.h"
#include "dbstubs.h"
#include "flow.h"
#include "mxerror.h"
#include "mxrun.h"
#include "value.h"

namespace {
enum : int32_t {
  CMD_SERVER_NAMES = 1220, CMD_LOGIN = 1221, CMD_LOGOUT = 1222, CMD_NOTHING = 1223,
  CMD_SET_RETRY_LIMIT = 1224, CMD_GET_RETRY_LIMIT = 1225, CMD_GET_ATTRIBUTE = 1226,
};


void cmdLogin() {
  char user[FLOW_USER_MAX + 1];
  flowOperandText(&vm.op1, user, FLOW_USER_MAX);
  // The password is held only for the call and wiped afterwards.
  static char password[VAL_STRING_CAPACITY + 1];
  flowOperandText(&vm.op2, password, VAL_STRING_CAPACITY);
  if (!errState.pending) Login(flow.server, user, password, flow.driver);
  std::memset(password, 0, sizeof password);
}

void cmdLogout() {
  char driver[FLOW_DRIVER_MAX + 1];
  flowOperandText(&vm.op1, driver, FLOW_DRIVER_MAX);
  flowOperandText(&vm.op2, flow.server, FLOW_SERVER_MAX);
  if (!errState.pending) Logout(flow.server, driver);
}
}  // namespace

void vmCmdGroup19() {
  switch (vm.code) {
    case CMD_SERVER_NAMES:
      flowOperandText(&vm.op1, flow.server, FLOW_SERVER_MAX);
      flowOperandText(&vm.op2, flow.driver, FLOW_DRIVER_MAX);
      break;
    case CMD_LOGIN: cmdLogin(); break;
    case CMD_LOGOUT: cmdLogout(); break;
    case CMD_SET_RETRY_LIMIT: flow.retryLimit = static_cast<uint8_t>(flowGetInt(&vm.op1) & 0xFF); break;
    case CMD_GET_RETRY_LIMIT:
      valReg.integer = flow.retryLimit;
      valStore(&vm.op1, TYPE_INTEGER);
      break;
    case CMD_GET_ATTRIBUTE: {
      int32_t id = flowGetInt(&vm.op1);
      if (errState.pending) break;
      valReg.integer = Get_Attribute(sysint.words[SI_CURRENT_FILE], 0, 0, id);
      valStore(&vm.op2, TYPE_INTEGER);
      break;
    }
    case CMD_NOTHING:
    default: break;
  }
}
