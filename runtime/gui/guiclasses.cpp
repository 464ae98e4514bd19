// The window classes 28 to 126 in their registration order. Each is a copy
// of its superclass; the handler names are kept with the classes for the
// window layer, whose handlers bind them once they exist.
#include "runtime/gui/guiclasses.h"

#include "mxerror.h"
#include "objects.h"

namespace {
// Adds the 99 built-in window classes to the object system's class table by walking one constant
// table from front to back. A row carries no number of its own: its position gives it, so the
// first row is class 28 and the last is class 126. The walk hands superclass and kind to
// clsAddClass and compares the number that comes back with the one the position calls for. The
// numbers come out right only if classes 0 to 27, and no others, are in the class table when the
// walk starts.
struct GUI_CLASS_T {
  const char* handlerName;  // "" for the reserved classes
  // A class number, either a static class below 28 or an earlier row. Class 33 names 32, which
  // names 31, and so on down to 28, whose own superclass is 2.
  int32_t superclass;
  // Class 47 alone sets a kind, 5.
  int32_t kind;             // -1: the superclass's
};

// The bound is 126 - 28 + 1 = 99 rows. One row too many does not compile, but a dropped row leaves
// a zeroed last entry that the loop would still register. Inserting or moving a row renumbers the
// rows after it, and superclass values that point at them must then change too. Every superclass
// is lower than the row's own number, so it is already registered when its copy is added.
const GUI_CLASS_T GUI_CLASSES[GUI_LAST_CLASS - GUI_FIRST_CLASS + 1] = {
    {"MXOBJECTHANDLER", 2, -1},  // 28
    {"MXWINDOWHANDLER", 28, -1},  // 29
    {"MXUIWINDOWHANDLER", 29, -1},  // 30
    {"MXGUICONTAINERHANDLER", 30, -1},  // 31
    {"MXDIALOGHANDLER", 31, -1},  // 32
    {"MXPANELHANDLER", 32, -1},  // 33
    {"MXDESKTOPHANDLER", 33, -1},  // 34
    {"MXCONTROLHANDLER", 30, -1},  // 35
    {"MXMENUHANDLER", 3, -1},  // 36
    {"MXBUTTONHANDLER", 7, -1},  // 37
    {"MXPUSHBUTTONHANDLER", 37, -1},  // 38
    {"MXCOMBOBUTTONHANDLER", 38, -1},  // 39
    {"MXCHECKBOXHANDLER", 8, -1},  // 40
    {"MXRADIOBUTTONHANDLER", 24, -1},  // 41
    {"MXTRISTATEHANDLER", 40, -1},  // 42
    {"MXFORMHANDLER", 10, -1},  // 43
    {"MXENTRYHANDLER", 21, -1},  // 44
    {"MXCOMBOFORMHANDLER", 43, -1},  // 45
    {"MXLISTHANDLER", 6, -1},  // 46
    {"MXFORMLISTHANDLER", 11, 5},  // 47
    {"MXCHECKBOXHANDLER", 9, -1},  // 48
    {"MXRADIOBUTTONHANDLER", 25, -1},  // 49
    {"MXENTRYLISTHANDLER", 22, -1},  // 50
    {"MXCOMBOBOXFORMHANDLER", 10, -1},  // 51
    {"MXTRISTATEHANDLER", 48, -1},  // 52
    {"MXPUSHBUTTONHANDLER", 6, -1},  // 53
    {"MXACTIONBARHANDLER", 46, -1},  // 54
    {"MXPULLDOWNHANDLER", 54, -1},  // 55
    {"MXSYSMENUHANDLER", 55, -1},  // 56
    {"MXGROUPBOXHANDLER", 35, -1},  // 57
    {"MXSCROLLBARHANDLER", 5, -1},  // 58
    {"MXHORZSCROLLBARHANDLER", 58, -1},  // 59
    {"MXRUBBERBANDHANDLER", 35, -1},  // 60
    {"MXTEXTBOXHANDLER", 35, -1},  // 61
    {"MXEDITHANDLER", 4, -1},  // 62
    {"MXSESSIONHANDLER", 29, -1},  // 63
    {"MXDLLSESSIONHANDLER", 29, -1},  // 64
    {"MXSERIALHANDLER", 28, -1},  // 65
    {"MXLINEFORMHANDLER", 35, -1},  // 66
    {"MXVCONSOLE_HANDLER", 26, -1},  // 67
    {"MXTOOLPANELHANDLER", 33, -1},  // 68
    {"MXMAPIHANDLER", 28, -1},  // 69
    {"MXIMAGELISTHANDLER", 19, -1},  // 70
    {"MXTABDIALOGHANDLER", 46, -1},  // 71
    {"MXBTNBARHANDLER", 46, -1},  // 72
    {"MXCOMBOBOXENTRYHANDLER", 44, -1},  // 73
    {"MXMDICLIENTHANDLER", 32, -1},  // 74
    {"MXLISTBOXHANDLER", 6, -1},  // 75
    {"MXEDITPULLDOWNHANDLER", 55, -1},  // 76
    {"MXLINECONTROLHANDLER", 35, -1},  // 77
    {"MXINETTRANSFERHANDLER", 1, -1},  // 78
    {"MXFTPTRANSFERHANDLER", 78, -1},  // 79
    {"MXHTTPTRANSFERHANDLER", 78, -1},  // 80
    {"MXXMLDOMNODEHANDLER", 1, -1},  // 81
    {"MXXMLDOMNODELISTHANDLER", 1, -1},  // 82
    {"MXXMLDOMNAMEDNODEMAPHANDLER", 1, -1},  // 83
    {"MXXMLPARSEERRORHANDLER", 1, -1},  // 84
    {"MXXMLDOMIMPLEMENTATIONHANDLER", 1, -1},  // 85
    {"MXXMLDOMDOCUMENTFRAGMENTHANDLER", 81, -1},  // 86
    {"MXXMLDOMDOCUMENTHANDLER", 81, -1},  // 87
    {"MXXMLDOMCHARACTERDATAHANDLER", 81, -1},  // 88
    {"MXXMLDOMTEXTHANDLER", 88, -1},  // 89
    {"MXXMLDOMCDATASECTIONHANDLER", 89, -1},  // 90
    {"MXXMLDOMCOMMENTHANDLER", 88, -1},  // 91
    {"MXXMLDOMATTRIBUTEHANDLER", 81, -1},  // 92
    {"MXXMLDOMELEMENTHANDLER", 81, -1},  // 93
    {"MXXMLDOMPROCESSINGINSTRUCTIONHANDLER", 81, -1},  // 94
    {"MXXMLDOMDOCUMENTTYPEHANDLER", 81, -1},  // 95
    {"MXXMLDOMNOTATIONHANDLER", 81, -1},  // 96
    {"MXXMLDOMENTITYHANDLER", 81, -1},  // 97
    {"MXXMLDOMENTITYREFERENCEHANDLER", 81, -1},  // 98
    {"", 28, -1},  // 99
    {"", 28, -1},  // 100
    {"", 28, -1},  // 101
    {"", 28, -1},  // 102
    {"", 28, -1},  // 103
    {"", 28, -1},  // 104
    {"MXWEBSERVICEHANDLER", 1, -1},  // 105
    {"MXWINDOWSMESSAGEHOOKHANDLER", 1, -1},  // 106
    {"MXCOMAUOTMATIONOBJECTHANDLER", 1, -1},  // 107
    {"MXCOMDOCUMENTOBJECTHANDLER", 2, -1},  // 108
    {"MXCOMACTIVEXCONTROLHANDLER", 2, -1},  // 109
    {"MXCOMDESIGNCONTROLHANDLER", 2, -1},  // 110
    {"MXCOMIDISPATCHDRIVERHANDLER", 1, -1},  // 111
    {"MXRICHEDITCTRLHANDLER", 35, -1},  // 112
    {"MXCEDITCTRLHANDLER", 35, -1},  // 113
    {"CVMXFRAMEWNDHANDLER", 32, -1},  // 114
    {"CVMXMENUBARHANDLER", 1, -1},  // 115
    {"CVMXMENUITEMHANDLER", 1, -1},  // 116
    {"CVMXMENUITEMPOPUPHANDLER", 1, -1},  // 117
    {"CVMXTOOLBARHANDLER", 1, -1},  // 118
    {"CVMXTOOLITEMHANDLER", 1, -1},  // 119
    {"CVMXTOOLITEMPOPUPHANDLER", 1, -1},  // 120
    {"CVMXDOCKINGTOOLPANELHANDLER", 1, -1},  // 121
    {"CVMXSTATUSBARHANDLER", 1, -1},  // 122
    {"CVMXSTATUSPANEHANDLER", 1, -1},  // 123
    {"CVMXSTATUSPANEHANDLER", 1, -1},  // 124
    {"CVMXTASKPANELHANDLER", 35, -1},  // 125
    {"CVMXPROPERTIESPANELHANDLER", 35, -1},  // 126
};
}  // namespace

int32_t guiRegisterClasses() {
  int32_t expected = GUI_FIRST_CLASS;
  for (const GUI_CLASS_T& c : GUI_CLASSES) {
    // Handler 0: the class answers through its superclass's handler until
    // the window layer's own handlers are built.
    int32_t n = clsAddClass(nullptr, c.superclass, 0, 0, 0, c.kind);
    // Superclasses are literal numbers, so once the numbering shifts, later rows would copy the
    // wrong class.
    if (n != expected) error(GUI_ERR_CLASS_NUMBER);
    // Counts rows instead of following n, so after a mismatch each later row is still held to its
    // own number.
    ++expected;
  }
  // The answer is the constant, not the last n; a mismatch shows only through error().
  return GUI_LAST_CLASS;
}
