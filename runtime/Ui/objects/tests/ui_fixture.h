// A started runtime with the object system's tables, a program image loaded
// on demand from a builder, and the object commands of the tests: 1104
// returns from the running method with its first operand, 1098 and 1099
// are the send command without and with the stored answer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "argstack.h"
#include "console.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "objects.h"
#include "uistubs.h"
#include "platform/cmdline/cmdline.h"
#include "platform/msgsink/msgsink.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"
#include "typegard_load.h"
#include "value.h"

enum : int16_t { CODE_SEND = 1098, CODE_SEND_STORE = 1099, CODE_RETURN = 1104 };

inline void testObjectCommands() {
  switch (vm.code) {
    case CODE_RETURN:
      if (vm.stop != 1) vm.stop = 2;
      break;
    case CODE_SEND: objSendCommand(0); break;
    case CODE_SEND_STORE: objSendCommand(1); break;
    default: break;
  }
}

// One handler call as a recording handler saw it.
struct HandlerCall {
  int32_t id, message, a1, a2, current;
};

// The errors that reached the error display.
struct ShownError {
  int32_t number;
  std::string extra;
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platMessageSetEcho(false);
    platMessageLogClear();
    errClear();
    platSetCommandLine("prog.exe");
    vmSplitCommandLine(platGetCommandLine());
    sysSetTypesLibraryDir((tsBuildDir() + "/lib").c_str());   // this test program is the runtime; Typegard is the build's
    savedGroup_ = vmGroupTable[17];
    vmGroupTable[17] = testObjectCommands;
    vmSetup();
    savedDisplay_ = vmErrorDisplay;
    vmErrorDisplay = recordDisplay;
    shown().clear();
  }
  void TearDown() override {
    vmErrorDisplay = savedDisplay_;
    vmGroupTable[17] = savedGroup_;
    progUnload();
    shutRunHandlers();
    errClear();
  }
  void load(ProgBuilder& b) {
    image_ = b.image();
    vmSetArguments("prog.exe");
    vmSetGivenImage(image_.data(), static_cast<uint32_t>(image_.size()));
    progLoad();
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  // An empty program (one return command) loaded.
  void loadEmpty() {
    ProgBuilder b;
    b.add(CODE_RETURN);
    load(b);
  }
  // The consoles the tests read back: the "cwindow:" logical console on a
  // cleared "vscreen:" character screen.
  static void openScreen() {
    termRegisterCwindow();
    termRegisterVscreen();
    vscreenReset();
    termInitConsoles("cwindow:", "vscreen:");
  }
  // An empty program loaded, its user interface started, on that screen.
  void startOnScreen() {
    loadEmpty();
    objStartUi();
    ASSERT_FALSE(errState.pending);
    openScreen();
  }
  static std::vector<ShownError>& shown() {
    static std::vector<ShownError> list;
    return list;
  }
  static void recordDisplay() {
    shown().push_back({errState.number, errState.extra});
    errClear();
  }
  // A plain object of `cls` under `parent`.
  static OBJECT_T* make(int32_t cls, OBJECT_T* parent = nullptr, const char* label = "", int32_t access = 0) {
    return objCreate(parent, OBJ_RECORD_SIZE, cls, label, 1, 0, access);
  }
  // Destroys an object the way its base handler does: children move up,
  // the slot reads as object 0 and the id goes back to the free-id stack.
  static void destroy(OBJECT_T* o) {
    while (o->firstChild) {
      OBJECT_T* child = objFromId(o->firstChild->id);
      objRemoveChild(o, child, o->parent);
    }
    if (o->parent) objRemoveChild(o->parent, o, nullptr);
    objRemoveScoped(o, o->id);
    for (CHILD_NODE_T* n = o->scoped; n;) {
      CHILD_NODE_T* next = n->next;
      mx_free(&n);
      n = next;
    }
    objReleaseSlot(o);
    objDiscard(&o);
  }
  // The objects a test made of classes that own memory; destroyMade()
  // sends MSG_DESTROY to those still in the object table and empties the list.
  static std::vector<OBJECT_T*>& made() {
    static std::vector<OBJECT_T*> list;
    return list;
  }
  static void destroyMade() {
    for (OBJECT_T* o : made()) {
      for (int32_t id = 1; objTable.records && id <= objTable.highest; ++id)
        if (objTable.records[id] == o) {
          objSend(o, MSG_DESTROY, 0, 0);
          break;
        }
    }
    made().clear();
  }
  // An argument list of the operands in the image's argument-list area.
  static int32_t argList(ProgBuilder& b, const std::vector<OPERAND_T>& ops) {
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    bytes[0] = static_cast<uint8_t>(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return static_cast<int32_t>(b.addArgList(bytes.data(), static_cast<uint32_t>(bytes.size())));
  }
  // Runs the send command with these operands.
  static void sendCommand(int32_t objectId, int32_t list, int32_t store) {
    vm.op1 = pbConst(objectId);
    vm.op2 = pbConst(list);
    objSendCommand(store);
  }
  // The text of a STRING variable of the data area.
  static std::string dataText(uint32_t offset) {
    OPERAND_T op = pbData(offset, PB_STRING);
    valFetch(&op);
    return std::string(valReg.text, static_cast<size_t>(valReg.textLength));
  }

  std::vector<uint8_t> image_;
  VM_GROUP_HANDLER_T savedGroup_ = nullptr;
  void (*savedDisplay_)() = nullptr;
};
