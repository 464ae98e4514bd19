// Find definition: where a word is declared, from the metadata database,
// the edited tree and the method around the caret, and the array of
// location records the host gets from FindDefinition.
#include <algorithm>
#include <exception>

#include "com/ComRecords.h"
#include "complete/CodeComplete.h"
#include "complete/MetadataAccess.h"
#include "hintwise/CDefinitionFinder.h"
#include "platform/com/safearray.h"
#include "utils/bstrconv.h"
#include "utils/stricmpless.h"

namespace codemere {

std::vector<hintwise::SymbolLocation> CodeComplete::FindDefinitionLocations(const std::string& word) {
  std::vector<hintwise::SymbolLocation> locations;
  {
    MetadataAccess metadata(m_metadata);
    if (!metadata) return locations;
    // The finder brings the database up to date for the attached file first.
    hintwise::CDefinitionFinder finder(word, metadata.Database(), metadata.FileName());
    locations = finder.Execute();
  }
  cds::CDocument* document = CodeDataStructureDocument(m_codeDataStructure);
  if (document && document->Root()) FindDocumentDefinitions(locations, m_metadata, word, *document, *document->Root());
  FindLocalDefinitions(locations, m_metadata, word);

  // Stable: of one file and line the database's location stays, then the
  // document's, then the local symbol's.
  const utils::stricmpless less;
  std::stable_sort(locations.begin(), locations.end(),
                   [&](const hintwise::SymbolLocation& a, const hintwise::SymbolLocation& b) {
                     if (less(a.file, b.file)) return true;
                     if (less(b.file, a.file)) return false;
                     return a.line < b.line;
                   });
  auto same = [](const hintwise::SymbolLocation& a, const hintwise::SymbolLocation& b) {
    return a.line == b.line && utils::striequal(a.file, b.file);
  };
  locations.erase(std::unique(locations.begin(), locations.end(), same), locations.end());
  return locations;
}

HRESULT CodeComplete::FindDefinition(BSTR word, SAFEARRAY** symbolLocations) {
  if (!m_editor || !symbolLocations) return S_OK;
  try {
    const std::vector<hintwise::SymbolLocation> locations = FindDefinitionLocations(utils::ToString(word));
    IRecordInfo* info = hintwise::SymbolLocationRecordInfo();
    SAFEARRAYBOUND bound{std::uint32_t(locations.size()), 0};
    SAFEARRAY* array = SafeArrayCreateEx(VT_RECORD, 1, &bound, info);
    if (info) info->Release();
    if (!array) return S_OK;
    *symbolLocations = array;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)) || !data) return S_OK;
    auto* records = static_cast<cds::tSymbolLocation*>(data);
    try {
      for (std::size_t i = 0; i < locations.size(); ++i) {
        records[i].file = utils::ToBSTR(locations[i].file);
        records[i].line = locations[i].line;
        records[i].description = utils::ToBSTR(locations[i].description);
      }
    } catch (const std::exception&) {
      // What was filled stays; the rest of the elements are empty.
    }
    SafeArrayUnaccessData(array);
  } catch (const std::exception&) {
  }
  return S_OK;
}

}  // namespace codemere
