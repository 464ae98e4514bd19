// The XML side of the metadata reader (private to CWebServiceMetaData): the
// document parsed with libxml2, refused when it carries a DOCTYPE or is not a
// webServiceObject document, and validated against the metadata schema.
#pragma once
#include <libxml/tree.h>

#include <memory>
#include <string>

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// The valid document of `text`, or CWebServiceMetaData::CParseException.
XmlDocPtr ParseMetaDataDocument(const std::u16string& text);
