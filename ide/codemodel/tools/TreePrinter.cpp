/*
 * Turns a parsed document or a single scanner token into text on a stream. PrintTree reads the
 * document's line map into a LineIndex once, then PrintNode walks the nodes recursively and writes
 * one line for each, with the part that depends on the node's kind built by Fields. The helpers
 * Field, Flag and MethodFields append to one string and put a blank before each item, so their
 * output joins without further separators. Node names, token texts and values given to Field pass
 * through Escape, so a line break in them cannot split an output line.
 */
#include "TreePrinter.h"

#include <cstdio>
#include <unordered_map>

namespace cdstool {

namespace {

using namespace cds;

// Dimensions are strings and follow the name in order: tRow with the dimension 5 gives "tRow[5]".
// An empty name without dimensions gives an empty text, which Field then leaves out.
std::string TypeText(const cmd::DataType& type) {
  std::string s = type.name;
  for (const auto& d : type.arrayDims) s += "[" + d + "]";
  return s;
}

// The parentheses are written even without parameters, so an empty list shows as "()". An unnamed
// parameter shows its type alone.
std::string ParamsText(const std::vector<cmd::Parameter>& params) {
  std::string s;
  for (const auto& p : params) {
    if (!s.empty()) s += ", ";
    s += TypeText(p.parameterType);
    if (p.byrefParameter) s += " ByRef";
    if (!p.name.empty()) s += " " + p.name;
  }
  return "(" + s + ")";
}

// Items are separated by one blank and not quoted, so an item that holds a blank looks like two.
// An empty list gives "[]".
std::string ListText(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) s += (s.empty() ? "" : " ") + Escape(i);
  return "[" + s + "]";
}

// An empty value drops the key as well, so a missing key in the output means that the field was
// empty.
void Field(std::string& out, const char* key, const std::string& value) {
  if (!value.empty()) out += std::string(" ") + key + "=" + Escape(value);
}

void Flag(std::string& out, const char* key, bool value) {
  if (value) out += std::string(" ") + key;
}

// A template because FunctionNode and ProcedureNode are both passed here and need to share no more
// than the member names used below.
template <class Method>
void MethodFields(std::string& out, const Method& m) {
  Flag(out, "global", m.global);
  Flag(out, "overloaded", m.overloaded);
  Field(out, "forClass", m.forClass);
  out += " parameters=" + ParamsText(m.parameters);
  Field(out, "returns", TypeText(m.returnType));
}

// The node type decides the static_cast, which is unchecked: a case must name the class that
// really carries that type. Kinds without a case give an empty text and print just their name and
// lines.
std::string Fields(const Node& node) {
  std::string out;
  switch (node.GetNodeType()) {
    case cdsNodeType_Class: Field(out, "superClass", static_cast<const ClassNode&>(node).superClass); break;
    case cdsNodeType_Object: {
      const auto& n = static_cast<const ObjectNode&>(node);
      Field(out, "superClass", n.superClass);
      out += " syntax=" + std::to_string(n.objectSyntax);
      Field(out, "activationMsg", n.activationMsg);
      break;
    }
    case cdsNodeType_Function: MethodFields(out, static_cast<const FunctionNode&>(node)); break;
    case cdsNodeType_Procedure: {
      const auto& n = static_cast<const ProcedureNode&>(node);
      Flag(out, "set", n.procedureSet);
      MethodFields(out, n);
      break;
    }
    case cdsNodeType_Set: {
      const auto& n = static_cast<const SetNode&>(node);
      out += " arguments1=" + ListText(n.arguments1) + " arguments2=" + ListText(n.arguments2);
      break;
    }
    case cdsNodeType_MetaTagSet:
      for (const auto& [tag, v] : static_cast<const MetaTagSetNode&>(node).metadataTags) {
        // MetaTagName may give null for a tag, and a null pointer must not reach the string
        // concatenation, hence the "?".
        const char* name = MetaTagName(tag);
        out += std::string(" ") + (name ? name : "?") + (v.appendValue ? "+=" : "=") + Escape(v.value);
      }
      break;
    case cdsNodeType_Property: {
      const auto& n = static_cast<const PropertyNode&>(node);
      Field(out, "type", TypeText(n.type));
      Flag(out, "private", n.isPrivate);
      Field(out, "initialValue", n.initialValue);
      break;
    }
    case cdsNodeType_ActiveXResource: {
      const auto& n = static_cast<const ActiveXResourceNode&>(node);
      // A null dataPtr becomes an empty string, since std::string cannot be built from a null
      // pointer; Field then omits the key.
      Field(out, "data", n.dataPtr ? std::string(n.dataPtr.get()) : std::string());
      break;
    }
    case cdsNodeType_VariableDeclaration: {
      const auto& n = static_cast<const VariableDeclarationNode&>(node);
      Flag(out, "global", n.global);
      Field(out, "type", TypeText(n.dataType));
      out += " names=" + ListText(n.variableNames);
      break;
    }
    case cdsNodeType_Open: {
      const auto& n = static_cast<const OpenNode&>(node);
      Field(out, "FileName", n.FileName);
      Field(out, "tableMode", n.tableMode);
      Field(out, "bufferIndex", n.bufferIndex);
      break;
    }
    case cdsNodeType_Replace: Field(out, "value", static_cast<const ReplaceNode&>(node).value); break;
    case cdsNodeType_Define: Field(out, "value", static_cast<const DefineNode&>(node).value); break;
    case cdsNodeType_ExternalFunction: {
      const auto& n = static_cast<const ExternalFunctionNode&>(node);
      Field(out, "dllFunctionName", n.dllFunctionName);
      Field(out, "dllFileName", n.dllFileName);
      out += " parameters=" + ParamsText(n.parameters);
      Field(out, "returns", TypeText(n.returnType));
      break;
    }
    case cdsNodeType_MenuItem: Field(out, "message", static_cast<const MenuItemNode&>(node).message); break;
    case cdsNodeType_Menu: {
      const auto& n = static_cast<const MenuNode&>(node);
      Field(out, "itemText", n.itemText);
      Field(out, "superClass", n.superClass);
      break;
    }
    default: break;
  }
  return out;
}

// The line of every id of a line-data map, read once in line order: asking
// the map for each id in tree order would search it from its cursor each
// time (a footer's line comes before the lines of the children).
class LineIndex final : public CLineDataMap {
 public:
  // CopyTo hands its entries to this object through the virtual SetId. That works inside the
  // constructor because lines_ is already built and the dynamic type is LineIndex by the time the
  // body runs. A null map leaves the index empty, and each line prints as "-".
  explicit LineIndex(CLineDataMap* map) {
    if (map) map->CopyTo(*this);
  }
  std::string Text(std::int32_t id) const {
    auto it = id == 0 ? lines_.end() : lines_.find(id);
    return it == lines_.end() ? "-" : std::to_string(it->second + 1);
  }

 private:
  // These overrides complete the CLineDataMap interface with fixed answers; the index is read
  // through Text, not through them.
  std::int32_t FindId(std::int32_t) override { return 0; }
  // The first (lowest) line of an id is kept.
  void SetId(std::int32_t line, std::int32_t id) override { lines_.emplace(id, line); }
  std::int32_t FindLine(std::int32_t) override { return -1; }
  std::int32_t RemoveLine(std::int32_t) override { return 0; }
  void Clear() override { lines_.clear(); }
  void CopyTo(CLineDataMap&) override {}

  std::unordered_map<std::int32_t, std::int32_t> lines_;
};

// The four line values are start, end of header, start of footer and end. A leaf node has no
// header or footer, so the middle two print as "-". Recursion goes one level per nesting depth,
// while siblings are walked in a loop.
void PrintNode(std::ostream& out, const LineIndex& lines, const Node& node, int depth) {
  const auto* list = dynamic_cast<const NonLeafNode*>(&node);
  out << std::string(2 * depth, ' ') << NodeKindName(node.GetNodeType());
  if (!node.name.empty()) out << " " << Escape(node.name);
  out << Fields(node) << " lines=" << lines.Text(node.startLineId) << ","
      << (list ? lines.Text(list->endHeaderLineId) : "-") << ","
      << (list ? lines.Text(list->startFooterLineId) : "-") << "," << lines.Text(node.endLineId) << "\n";
  if (list)
    for (const Node* c = list->firstChild.get(); c; c = c->nextSibling.get()) PrintNode(out, lines, *c, depth + 1);
}

// Indexed by token.kind, so the order must match the token kind values, and the bound 8 in
// PrintToken must grow with this table.
const char* const kindNames[] = {"Keyword", "MetaTag", "Word", "Other", "Bracket", "Comma", "EndOfLine", "Continuation"};

}  // namespace

std::string Escape(const std::string& text) {
  std::string s;
  // The unsigned type matters: as a signed char, bytes from 0x80 up would be negative and pass the
  // c < 0x20 test. Here they are copied unchanged.
  for (unsigned char c : text) {
    if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '\t') s += "\\t";
    else if (c == '\\') s += "\\\\";
    else if (c < 0x20 || c == 0x7F) {
      // Holds a backslash, an x, two hex digits and the terminating zero; byte 0x1F gives "\x1F".
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else s += static_cast<char>(c);
  }
  return s;
}

void PrintTree(std::ostream& out, const CDocument& document) {
  LineIndex lines(document.LineMap());
  // The root itself is not printed; its children start at depth 0.
  for (const Node* c = document.Root()->firstChild.get(); c; c = c->nextSibling.get()) PrintNode(out, lines, *c, 0);
}

void PrintToken(std::ostream& out, const parser::Token& token) {
  // A kind outside the table prints "?" instead of reading past its end.
  out << (token.kind >= 0 && token.kind < 8 ? kindNames[token.kind] : "?");
  if (token.kind == parser::tkKeyword) out << " " << token.code;
  if (token.kind == parser::tkMetaTag) out << " " << token.tag;
  out << " +" << token.pendingLines << " \"" << Escape(token.text) << "\"\n";
}

}  // namespace cdstool
