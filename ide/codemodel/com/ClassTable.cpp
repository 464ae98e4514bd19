// The classes of the component: one row each, in registration order.
#include "com/CodeDataStructure.h"
#include "com/CodeDataStructureVisitor.h"
#include "com/CodeMetadata.h"
#include "com/Module.h"
#include "com/Probe.h"
#include "complete/CodeComplete.h"

namespace codemere {

// A row gives the class id, the class name and the function that creates an object. A new class
// needs a row here and nothing else in the table's code.
const ClassRow CLASS_TABLE[] = {
    {&CLSID_Probe, "Probe", CreateProbe},
    {&CLSID_CodeDataStructure, "CodeDataStructure", CreateCodeDataStructure},
    {&CLSID_CodeDataStructureVisitor, "CodeDataStructureVisitor", CreateCodeDataStructureVisitor},
    {&CLSID_CodeMetadata, "CodeMetadata", CreateCodeMetadata},
    {&CLSID_CodeComplete, "CodeComplete", CreateCodeComplete},
};
// Computed from the array, so it follows the number of rows.
const std::uint32_t CLASS_COUNT = std::uint32_t(sizeof CLASS_TABLE / sizeof CLASS_TABLE[0]);

}  // namespace codemere
