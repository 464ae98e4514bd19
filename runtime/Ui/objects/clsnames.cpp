// The handler names that program class definitions use, and the empty
// handler. A name whose handler is not part of the runtime yet is bound to
// 0: a class defined with it keeps its superclass's handler.
#include <cstring>

#include "dataset.h"
#include "objects.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/hookclass.h"
#include "runtime/integration/cbar/cbar.h"
#include "runtime/integration/com/comdisp.h"
#include "runtime/integration/comm/commdde.h"
#include "runtime/integration/comm/comminet.h"
#include "runtime/integration/comm/commmail.h"
#include "runtime/integration/comm/commserial.h"
#include "runtime/integration/comm/commwebsvc.h"
#include "runtime/integration/comm/commxml.h"

// Maps handler names to handler functions, with a layer of run-time bindings over the fixed table.
// clsFindHandler and clsBindHandler both turn the name into a table slot through nameSlot, and
// that slot also indexes clsBound, so the two stay in step without a second list of names. A
// lookup prefers the bound handler and falls back to the table entry. The table itself is
// constant; clsBound is the state that changes. Several names may share one handler, as
// CVMXMENUITEMHANDLER and CVMXMENUITEMPOPUPHANDLER do, but each still has its own slot and is
// bound separately.
const CLS_HANDLER_NAME_T clsHandlerNames[CLS_HANDLER_NAMES] = {
    {"MENU_HANDLER", MENU_HANDLER},
    {"CUIOBJECT_HANDLER", CUIOBJECT_HANDLER},
    {"LIST_HANDLER", LIST_HANDLER},
    {"WORD_HANDLER", WORD_HANDLER},
    {"SCROLL_HANDLER", SCROLL_HANDLER},
    {"NULL_HANDLER", NULL_HANDLER},
    {"ATOM_HANDLER", ATOM_HANDLER},
    {"TRACE_HANDLER", TRACE_HANDLER},
    {"HELP_HANDLER", HELP_HANDLER},
    {"ENTRY_HANDLER", ENTRY_HANDLER},
    {"VCON_HANDLER", VCON_HANDLER},
    {"BROADCAST_HANDLER", BROADCAST_HANDLER},
    {"CLIP_HANDLER", CLIP_HANDLER},
    {"COBJECT_HANDLER", COBJECT_HANDLER},
    {"DATA_SET_HANDLER", DATA_SET_HANDLER},
    {"MXOBJECTHANDLER", MXOBJECTHANDLER},
    {"MXWINDOWHANDLER", MXWINDOWHANDLER},
    {"MXUIWINDOWHANDLER", MXUIWINDOWHANDLER},
    {"MXGUICONTAINERHANDLER", nullptr},
    {"MXDIALOGHANDLER", nullptr},
    {"MXPANELHANDLER", nullptr},
    {"MXDESKTOPHANDLER", nullptr},
    {"MXCONTROLHANDLER", nullptr},
    {"MXMENUHANDLER", nullptr},
    {"MXBUTTONHANDLER", nullptr},
    {"MXPUSHBUTTONHANDLER", nullptr},
    {"MXCOMBOBUTTONHANDLER", HELP_HANDLER},
    {"MXCHECKBOXHANDLER", nullptr},
    {"MXRADIOBUTTONHANDLER", nullptr},
    {"MXTRISTATEHANDLER", nullptr},
    {"MXFORMHANDLER", nullptr},
    {"MXENTRYHANDLER", nullptr},
    {"MXCOMBOFORMHANDLER", HELP_HANDLER},
    {"MXCOMBOBOXFORMHANDLER", nullptr},
    {"MXLISTHANDLER", nullptr},
    {"MXFORMLISTHANDLER", nullptr},
    {"MXENTRYLISTHANDLER", nullptr},
    {"MXACTIONBARHANDLER", nullptr},
    {"MXPULLDOWNHANDLER", nullptr},
    {"MXSYSMENUHANDLER", nullptr},
    {"MXGROUPBOXHANDLER", nullptr},
    {"MXSCROLLBARHANDLER", nullptr},
    {"MXHORZSCROLLBARHANDLER", nullptr},
    {"MXRUBBERBANDHANDLER", nullptr},
    {"MXTEXTBOXHANDLER", nullptr},
    {"MXEDITHANDLER", nullptr},
    {"MXSESSIONHANDLER", DDESESSION_HANDLER},
    {"MXSERIALHANDLER", SERIAL_HANDLER},
    {"MXVCONSOLE_HANDLER", HELP_HANDLER},
    {"MXTOOLPANELHANDLER", nullptr},
    {"MXMAPIHANDLER", MXMAPIHANDLER},
    {"MXIMAGELISTHANDLER", nullptr},
    {"MXTABDIALOGHANDLER", nullptr},
    {"MXBTNBARHANDLER", nullptr},
    {"MXCOMBOBOXENTRYHANDLER", nullptr},
    {"MXMDICLIENTHANDLER", nullptr},
    {"MXLISTBOXHANDLER", nullptr},
    {"MXEDITPULLDOWNHANDLER", nullptr},
    {"MXLINECONTROLHANDLER", nullptr},
    {"MXINETHANDLER", NULL_HANDLER},
    {"MXHEAPHANDLER", NULL_HANDLER},
    {"MXNETMEETINGHANDLER", NULL_HANDLER},
    {"MXXMLDOMNODEHANDLER", XMLDOMNODE_HANDLER},
    {"MXXMLDOMNODELISTHANDLER", XMLDOMNODELIST_HANDLER},
    {"MXXMLDOMNAMEDNODEMAPHANDLER", XMLDOMNAMEDNODEMAP_HANDLER},
    {"MXXMLPARSEERRORHANDLER", XMLPARSEERROR_HANDLER},
    {"MXXMLDOMIMPLEMENTATIONHANDLER", XMLDOMIMPLEMENTATION_HANDLER},
    {"MXXMLDOMDOCUMENTFRAGMENTHANDLER", XMLDOMDOCUMENTFRAGMENT_HANDLER},
    {"MXXMLDOMDOCUMENTHANDLER", XMLDOMDOCUMENT_HANDLER},
    {"MXXMLDOMCHARACTERDATAHANDLER", XMLDOMCHARACTERDATA_HANDLER},
    {"MXXMLDOMTEXTHANDLER", XMLDOMTEXT_HANDLER},
    {"MXXMLDOMCDATASECTIONHANDLER", XMLDOMCDATASECTION_HANDLER},
    {"MXXMLDOMCOMMENTHANDLER", XMLDOMCOMMENT_HANDLER},
    {"MXXMLDOMATTRIBUTEHANDLER", XMLDOMATTRIBUTE_HANDLER},
    {"MXXMLDOMELEMENTHANDLER", XMLDOMELEMENT_HANDLER},
    {"MXXMLDOMPROCESSINGINSTRUCTIONHANDLER", XMLDOMPROCESSINGINSTRUCTION_HANDLER},
    {"MXXMLDOMDOCUMENTTYPEHANDLER", XMLDOMDOCUMENTTYPE_HANDLER},
    {"MXXMLDOMNOTATIONHANDLER", XMLDOMNOTATION_HANDLER},
    {"MXXMLDOMENTITYHANDLER", XMLDOMENTITY_HANDLER},
    {"MXXMLDOMENTITYREFERENCEHANDLER", XMLDOMENTITYREFERENCE_HANDLER},
    {"MXINETTRANSFERHANDLER", INETTRANSFER_HANDLER},
    {"MXFTPTRANSFERHANDLER", FTPTRANSFER_HANDLER},
    {"MXHTTPTRANSFERHANDLER", HTTPTRANSFER_HANDLER},
    {"MXWEBSERVICEHANDLER", MXWEBSERVICEHANDLER},
    {"MXWINDOWSMESSAGEHOOKHANDLER", WINDOWSMESSAGEHOOK_HANDLER},
    {"MXCOMIDISPATCHDRIVERHANDLER", COMIDISPATCHDRIVER_HANDLER},
    {"MXCOMAUOTMATIONOBJECTHANDLER", nullptr},
    {"MXCOMDOCUMENTOBJECTHANDLER", nullptr},
    {"MXCOMACTIVEXCONTROLHANDLER", nullptr},
    {"MXCOMDESIGNCONTROLHANDLER", nullptr},
    {"MXRICHEDITCTRLHANDLER", nullptr},
    {"MXCEDITCTRLHANDLER", nullptr},
    {"CVMXFRAMEWNDHANDLER", CVMXFRAMEWNDHANDLER},
    {"CVMXMENUBARHANDLER", CVMXMENUBARHANDLER},
    {"CVMXMENUITEMHANDLER", CVMXMENUITEMHANDLER},
    {"CVMXMENUITEMPOPUPHANDLER", CVMXMENUITEMHANDLER},
    {"CVMXTOOLBARHANDLER", nullptr},
    {"CVMXTOOLITEMHANDLER", nullptr},
    {"CVMXTOOLITEMPOPUPHANDLER", nullptr},
    {"CVMXDOCKINGTOOLPANELHANDLER", nullptr},
    {"CVMXSTATUSBARHANDLER", nullptr},
    {"CVMXSTATUSPANEHANDLER", nullptr},
    {"CVMXTASKPANELHANDLER", nullptr},
    {"CVMXPROPERTIESPANELHANDLER", nullptr},
};

namespace {
// Handlers bound to names at run time, by the name's slot in the table.
struct CLS_BOUND_HANDLERS_T {
  // Indexed like clsHandlerNames, and read only where the bound flag of the same slot is set.
  CLASS_HANDLER handler[CLS_HANDLER_NAMES];
  // False for each slot at start, since the object is static, so lookups give the table's handlers
  // until something is bound.
  bool bound[CLS_HANDLER_NAMES];
};
CLS_BOUND_HANDLERS_T clsBound;

// Compares exactly, case included, and takes the first match: "MENU_HANDLER" gives 0 and
// "LIST_HANDLER" gives 2. A null or unknown name gives -1.
int32_t nameSlot(const char* name) {
  if (!name) return -1;
  // The loop reads a name from each of the CLS_HANDLER_NAMES slots. The constant must therefore
  // equal the number of rows: with fewer rows the remaining names would be null and strcmp would
  // be handed a null pointer.
  for (int32_t i = 0; i < CLS_HANDLER_NAMES; ++i)
    if (std::strcmp(clsHandlerNames[i].name, name) == 0) return i;
  return -1;
}
}  // namespace

// Callers must tell two results apart. An unknown name gives NULL_HANDLER, a real function, while
// a known name with no handler, such as "MXFORMHANDLER" before any binding, gives a null pointer.
// clsAddClass takes null as leave to keep the handler copied from the superclass, but would
// install NULL_HANDLER.
CLASS_HANDLER clsFindHandler(const char* name) {
  int32_t i = nameSlot(name);
  if (i < 0) return NULL_HANDLER;
  return clsBound.bound[i] ? clsBound.handler[i] : clsHandlerNames[i].handler;
}

// Affects later lookups only: a class record stores the function pointer itself, so classes
// already created keep the handler they were given. The result tells whether the name is known,
// not whether a handler is now bound.
bool clsBindHandler(const char* name, CLASS_HANDLER handler) {
  int32_t i = nameSlot(name);
  if (i < 0) return false;
  clsBound.handler[i] = handler;
  // Binding null removes an earlier binding, and the table's entry shows through again. For
  // "MXCOMBOFORMHANDLER" that brings back HELP_HANDLER.
  clsBound.bound[i] = handler != nullptr;
  return true;
}

// Answers 0 to each message and passes nothing on to a base handler. An object whose class uses it
// therefore gets none of the services that COBJECT_HANDLER or CUIOBJECT_HANDLER would provide.
int32_t HELP_HANDLER(OBJECT_T*, int32_t, int32_t, int32_t) { return 0; }
