// mtdtool: the metadata database's file resolution and metadata tags from
// the command line.
//
//   mtdtool resolve --path "DIR;DIR" NAME...
//       per name one line: the full path and the relative name, separated
//       by a tab, or the error text
//   mtdtool tags FILE
//       per class, method (procedure, function, property, external
//       function) and struct declaration: its kind, name, line and the mask
//       of the tags given in hexadecimal, then each field its tags set,
//       defaults included
//
// Exit status: 0; 1 when a name did not resolve; 2 for a wrong command line
// or a file that cannot be parsed.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParser.h"
#include "cmd/CVMXCodeMetadataDatabase.h"
#include "cmd/MetaTags.h"

namespace {

using namespace cmd;

int Usage() {
  std::cerr << "usage: mtdtool resolve --path \"DIR;DIR\" NAME...\n"
               "       mtdtool tags FILE\n";
  return 2;
}

int Resolve(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--path") != 0) return Usage();
  CVMXCodeMetadataDatabase db;
  db.SetSearchPath(argv[3]);
  int status = 0;
  for (int i = 4; i < argc; i++) {
    try {
      FilePath p = db.GetFullPath(argv[i]);
      std::cout << p.first << '\t' << p.second << '\n';
    } catch (const std::exception& e) {
      std::cout << e.what() << '\n';
      status = 1;
    }
  }
  return status;
}

const char* Bool(bool b) { return b ? "true" : "false"; }
const char* VisibilityName(Visibility v) { return v == intfPublic ? "intfPublic" : "intfPrivate"; }

const char* ClassTypeName(ClassType t) {
  static const char* const names[] = {"ctNormal", "ctAbstract", "ctMixin"};
  return t >= 0 && t <= 2 ? names[t] : "?";
}

const char* MethodTypeName(MethodType t) {
  static const char* const names[] = {"mtMethod", "mtProperty", "mtEvent"};
  return t >= 0 && t <= 2 ? names[t] : "?";
}

const char* ComponentTypeName(ComponentType t) {
  static const char* const names[] = {"cmpntNone",    "cmpntWinAppClass", "cmpntHalyardClass", "cmpntDDClass",
                                      "cmpntVWClass", "cmpntRVClass",     "cmpntDGClass",      "cmpntSLClass",
                                      "cmpntBPClass", "cmpntWSOClass",    "cmpntWBOClass"};
  return t >= 0 && t <= 10 ? names[t] : "?";
}

class TagPrinter {
 public:
  explicit TagPrinter(cds::CDocument& doc) : doc(doc) {}

  void Walk(const cds::Node* node) {
    for (; node; node = node->nextSibling.get()) {
      Print(*node);
      if (auto* list = dynamic_cast<const cds::NonLeafNode*>(node)) Walk(list->firstChild.get());
    }
  }

 private:
  void Header(const char* kind, const cds::Node& node, std::uint32_t mask) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", mask);
    std::cout << kind << ' ' << node.name << " line " << doc.LineMap()->FindLine(node.startLineId) + 1 << " mask "
              << hex << '\n';
  }
  static void Field(const char* name, const std::string& value) { std::cout << "  " << name << " = " << value << '\n'; }

  void Print(const cds::Node& node) {
    switch (node.GetNodeType()) {
      case cds::cdsNodeType_Class: {
        ClassInfo c;
        ApplyClassTags(c, node);
        Header("class", node, c.metaTagMask);
        Field("visibility", VisibilityName(c.visibility));
        Field("obsolete", Bool(c.obsolete));
        Field("classType", ClassTypeName(c.classType));
        Field("classLibrary", c.classLibrary);
        Field("designerClass", c.designerClass);
        Field("dataAware", Bool(c.dataAware));
        Field("dataBindable", Bool(c.dataBindable));
        Field("ddoHost", Bool(c.ddoHost));
        Field("helpTopic", c.helpTopic);
        Field("compositeClass", c.compositeClass);
        Field("columnBased", Bool(c.columnBased));
        Field("clsid", c.clsid);
        Field("noDoc", Bool(c.noDoc));
        Field("ddClass", Bool(c.ddClass));
        Field("componentType", ComponentTypeName(c.componentType));
        break;
      }
      case cds::cdsNodeType_StructDeclaration: {
        StructMetadata s;
        ApplyStructTags(s, node);
        Header("struct", node, s.metaTagMask);
        Field("visibility", VisibilityName(s.visibility));
        Field("obsolete", Bool(s.obsolete));
        break;
      }
      case cds::cdsNodeType_Procedure:
        Method("procedure", node, MethodTags::Method);
        break;
      case cds::cdsNodeType_Function:
        Method("function", node, MethodTags::Method);
        break;
      case cds::cdsNodeType_Property:
        Method("property", node, MethodTags::PropertyAccess, static_cast<const cds::PropertyNode&>(node).initialValue);
        break;
      case cds::cdsNodeType_ExternalFunction:
        Method("external_function", node, MethodTags::ExternalFunction);
        break;
      default:
        break;
    }
  }

  void Method(const char* kind, const cds::Node& node, MethodTags tags, const std::string& initialValue = "") {
    MethodMetadata m;
    ApplyMethodTags(m, node, tags, initialValue);
    Header(kind, node, m.metaTagMask);
    Field("visibility", VisibilityName(m.visibility));
    Field("obsolete", Bool(m.obsolete));
    Field("methodType", MethodTypeName(m.methodType));
    Field("category", m.category);
    Field("noDoc", Bool(m.noDoc));
    Field("initialValue", m.initialValue);
    Field("columnBased", Bool(m.columnBased));
    Field("enumList", m.enumList);
    Field("propertyType", m.propertyType);
    Field("foldedProperty", Bool(m.foldedProperty));
    Field("designTime", Bool(m.designTime));
    Field("itemParameter", std::to_string(m.itemParameter));
    if (tags == MethodTags::ExternalFunction) return;
    Field("description", m.description);
    Field("published", Bool(m.published));
  }

  cds::CDocument& doc;
};

int Tags(int argc, char** argv) {
  if (argc != 3) return Usage();
  cds::CStaticLineDataMap map;
  cds::CDocument doc(&map);
  try {
    cds::parser::CParser parser(&doc, nullptr);
    parser.ParseFile(doc.Root(), argv[2]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }
  TagPrinter(doc).Walk(doc.Root()->firstChild.get());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "resolve") == 0) return Resolve(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "tags") == 0) return Tags(argc, argv);
  return Usage();
}
