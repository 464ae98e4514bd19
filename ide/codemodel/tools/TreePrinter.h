// Text forms of parse trees and tokens for cdsparse: one node per line,
// indented by depth, with its kind, name, fields and 1-based lines.
#pragma once
#include <ostream>
#include <string>

#include "cds/CDocument.h"
#include "cds/parser/Token.h"

namespace cdstool {

// Every node under the root, depth first.
void PrintTree(std::ostream& out, const cds::CDocument& document);

// One token: kind, code or tag, pending line count and text (escaped).
void PrintToken(std::ostream& out, const cds::parser::Token& token);

// The text with line breaks, tabs and other control bytes escaped.
std::string Escape(const std::string& text);

}  // namespace cdstool
