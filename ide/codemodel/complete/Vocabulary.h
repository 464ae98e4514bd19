// The language's fixed words that completion offers: command names, key
// names, database attribute constants, the constants of Fill_Field and
// Output_Aux_File, the meta tags and their values, and the source-file
// extensions. The tables are constant data of the library, made at build
// time from the files in vocabulary/, and keep their rows in the order
// written there (never sorted).
#pragma once
#include <span>
#include <string>
#include <vector>

namespace codemere::vocabulary {

struct AttributeConstant {
  const char* name;
  bool readOnly;  // offered by Get_Attribute, left out by Set_Attribute
};

std::span<const char* const> CommandNames();                // 190
std::span<const char* const> KeyNames();                    // 71
std::span<const AttributeConstant> AttributeConstants();    // 91
std::span<const char* const> FillFieldValues();             // MX_LOW, MX_HIGH
std::span<const char* const> AuxFileKinds();
std::span<const char* const> MetaTagNames();                // 27
std::span<const char* const> ClassTypes();
std::span<const char* const> ClassLibraries();
std::span<const char* const> Visibilities();
std::span<const char* const> MethodTypes();
std::span<const char* const> ComponentTypes();              // 9
std::span<const char* const> DesignerClasses();             // 26
std::span<const char* const> BooleanValues();

// The built-in source-file extensions (".pkg" ...), each with its dot, in
// lower case: a new list on every call, which the caller may extend.
std::vector<std::string> BuiltInSourceExtensions();
std::span<const char* const> SourceExtensionRows();  // the rows it copies

}  // namespace codemere::vocabulary
