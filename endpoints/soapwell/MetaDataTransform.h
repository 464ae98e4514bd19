// The pages of a web service made from its metadata by an XSL stylesheet
// (libxslt): the stylesheet located from its name in the ".wso" file, the
// metadata parsed and validated as the metadata reader does, the parameters
// passed as string values, and the stylesheet's output returned as it is.
//
// Every transform runs with file writing, directory creation and network
// access forbidden, and without DTDs or network access for the documents it
// reads; its failures are CHalyardServerInternalError with the first
// message of the processor.
#pragma once
#include <map>
#include <string>

// Stylesheet parameters by name; each value reaches the stylesheet as a
// string, never as an expression. Texts are UTF-8.
typedef std::map<std::string, std::string> StylesheetParameters;

// The file to open for the stylesheet `name` as written in the ".wso" file
// at `wsoPath`: a name longer than two characters that starts with "\" or
// has ":" second is taken as it is; any other is looked for beside the
// ".wso" file, then in "Lib\" under the product directory. The first that
// opens for reading wins; none is CHalyardServerInternalError "Unable to
// find/open '<name>' ...".
std::string LocateStylesheet(const std::u16string& name, const std::string& wsoPath);

// The output of the stylesheet over the metadata text (UTF-16).
std::string TransformMetaData(const std::u16string& metadata, const std::u16string& stylesheet,
                              const StylesheetParameters& parameters, const std::string& wsoPath);

// Sets the processor up (also done by the first transform) and undoes that;
// the clean-up runs when no request is being served, and a later transform
// sets it up again.
void TransformStartup();
void TransformCleanup();
