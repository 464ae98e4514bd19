// The token the scanner hands to the parser.
#pragma once
#include <cstdint>
#include <string>

namespace cds::parser {

enum TokenKind : std::int32_t {
  tkKeyword = 0,       // a keyword (code), "{" at line start, "}" "=" "+=" in a tag set
  tkMetaTag = 1,       // a tag name inside a tag set (tag)
  tkWord = 2,          // [#$@A-Za-z_] then one or more of [#$.0-9@A-Za-z_]
  tkOther = 3,         // a string, a parenthesised expression, a number in a tag set, other text
  tkBracket = 4,       // the text between "[" and "]"
  tkComma = 5,         // "," inside a tag set
  tkEndOfLine = 6,     // a line end, and the end of the input
  tkContinuation = 7,  // ";": the statement goes on on the next line
};

// Keyword codes of tkKeyword tokens.
enum KeywordCode : std::int32_t {
  kwNull = 0, kwUse = 1, kwInclude = 2, kwClass = 3, kwEndClass = 4, kwObject = 5,
  kwEndObject = 6, kwFunction = 7, kwEndFunction = 8, kwProcedure = 9,
  kwProcedureSection = 10, kwEndProcedure = 11, kwProperty = 12, kwSet = 13, kwIs = 14,
  kwA = 15, kwTo = 16, kwOf = 17, kwDeferredView = 18, kwActivateView = 19,
  kwCDPopupObject = 20, kwCDEndObject = 21, kwTagSetOpen = 22, kwTagSetClose = 23,
  kwTagAssign = 24, kwTagAppend = 25, kwPublic = 26, kwPrivate = 27, kwItem = 28,
  kwReturns = 29, kwFor = 30, kwImportClassProtocol = 31, kwGlobal = 32, kwDesktop = 33,
  kwEmbedActiveXResource = 34, kwEndEmbedActiveXResource = 35, kwEntryItem = 36,
  kwBeginRow = 37, kwEndRow = 38, kwByRef = 39, kwGlobalVariable = 40, kwStruct = 41,
  kwEndStruct = 42, kwCommand = 43, kwEndCommand = 44, kwOpen = 45, kwDeclareDataFile = 46,
  kwReplace = 47, kwDefine = 48, kwAs = 49, kwMode = 50, kwExternalFunction = 51,
  kwMXCreateMenu = 52, kwOnItem = 53, kwSend = 54, kwEndPullDown = 55, kwEndMenu = 56,
  kwOverloaded = 57, kwLocal = 58, kwBeginConstraints = 59, kwEndConstraints = 60,
  kwIfDef = 61, kwIf = 62,
};

struct Token {
  std::int32_t kind = tkEndOfLine;
  std::int32_t code = 0;        // keyword code of a tkKeyword
  std::int32_t tag = 0;         // MetaTagID of a tkMetaTag
  std::string text;
  std::int32_t pendingLines = 0;  // line breaks consumed since the parser last counted
};

}  // namespace cds::parser
