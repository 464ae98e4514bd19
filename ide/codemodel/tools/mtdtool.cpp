// mtdtool: the metadata database from the command line: file resolution,
// metadata tags, building databases and reading them.
//
//   mtdtool resolve --path "DIR;DIR" NAME...
//       per name one line: the full path and the relative name, separated
//       by a tab, or the error text
//   mtdtool tags FILE
//       per class, method (procedure, function, property, external
//       function) and struct declaration: its kind, name, line and the mask
//       of the tags given in hexadecimal, then each field its tags set,
//       defaults included
//   mtdtool base SOURCE OUT.mtd
//       parses the system base file into an empty database and saves it
//   mtdtool build --db WS.mtd --path "DIR;DIR" FILE...
//       opens the workspace database, parses the files into it and saves
//       it when done
//   mtdtool dump DB.mtd
//       every record of a database file and its conditional symbols
//   mtdtool errors --db WS.mtd --path "DIR;DIR" FILE
//       the file's errors and warnings, one "LINE: error|warning: text"
//       line each (lines counted from 1), then its file mode
//   mtdtool define WORD OPTIONS
//       each definition of the word: "FILE:LINE: DESCRIPTION" (lines
//       counted from 1; the base file's name is empty)
//   mtdtool class NAME OPTIONS
//       the class's metadata with what it inherits from its superclasses
//   mtdtool methods CLASS --prefix get|set|msg [--inherited] OPTIONS
//       the class's method names of the prefix, one "NAME VISIBILITY
//       METHODTYPE" line each
//   mtdtool ref TEXT OPTIONS
//       the candidates after a table reference ("table NAME" lines, from
//       the tables the attached file sees) and after a variable reference
//       ("variable NAME" lines, from its global variables), or the error
//   OPTIONS: --db WS.mtd --path "DIR;DIR" [--file FILE]: the workspace
//       database and the attached file, parsed into it first
//
// Exit status: 0; 1 when a name did not resolve, a file could not be parsed
// into the database or the database could not be saved; 2 for a wrong
// command line, a file that cannot be parsed or a database that cannot be
// opened or read.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParser.h"
#include "cmd/CVMXCodeMetadataDatabase.h"
#include "cmd/ClassQueries.h"
#include "cmd/CodeMetadataView.h"
#include "cmd/MetaTags.h"
#include "cmd/MetadataArchive.h"
#include "hintwise/CDefinitionFinder.h"
#include "hintwise/CTableReferenceParser.h"
#include "hintwise/CVariableReferenceParser.h"
#include "platform/fileio/platfile.h"
#include "platform/msgsink/msgsink.h"

namespace {

using namespace cmd;

// Prints the syntax to standard error and returns 2, so that a command can answer a wrong command
// line with "return Usage()" and both the text and the exit status follow from one place.
int Usage() {
  std::cerr << "usage: mtdtool resolve --path \"DIR;DIR\" NAME...\n"
               "       mtdtool tags FILE\n"
               "       mtdtool base SOURCE OUT.mtd\n"
               "       mtdtool build --db WS.mtd --path \"DIR;DIR\" FILE...\n"
               "       mtdtool dump DB.mtd\n"
               "       mtdtool errors --db WS.mtd --path \"DIR;DIR\" FILE\n"
               "       mtdtool define WORD OPTIONS\n"
               "       mtdtool class NAME OPTIONS\n"
               "       mtdtool methods CLASS --prefix get|set|msg [--inherited] OPTIONS\n"
               "       mtdtool ref TEXT OPTIONS\n"
               "  OPTIONS: --db WS.mtd --path \"DIR;DIR\" [--file FILE]\n";
  return 2;
}

// The database is built without a workspace file and gets the search path alone, so nothing is
// opened or saved here. An empty list of names passes the check, prints nothing and ends with 0.
int Resolve(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--path") != 0) return Usage();
  CVMXCodeMetadataDatabase db;
  db.SetSearchPath(argv[3]);
  int status = 0;
  for (int i = 4; i < argc; i++) {
    // The try block stands inside the loop: a name that does not resolve prints its error text on
    // its own line and the next names are still looked up. The 1 it leaves in the status is not
    // reset by a later success.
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
// Two-way choice without a range check: a value other than intfPublic prints as intfPrivate.
const char* VisibilityName(Visibility v) { return v == intfPublic ? "intfPublic" : "intfPrivate"; }

// The value is used as an index, so the table must keep the order of the enumeration. The check
// matters for dump, which prints values read from a file: 2 gives "ctMixin", while 3 gives "?"
// instead of reading past the array.
const char* ClassTypeName(ClassType t) {
  static const char* const names[] = {"ctNormal", "ctAbstract", "ctMixin"};
  return t >= 0 && t <= 2 ? names[t] : "?";
}

// Works like ClassTypeName: the names stand in the order of the enumeration, and a value outside 0
// to 2 gives "?".
const char* MethodTypeName(MethodType t) {
  static const char* const names[] = {"mtMethod", "mtProperty", "mtEvent"};
  return t >= 0 && t <= 2 ? names[t] : "?";
}

// Eleven names for the values 0 to 10. A new component type needs its name at the matching place
// and a higher bound in the check below, otherwise it prints as "?".
const char* ComponentTypeName(ComponentType t) {
  static const char* const names[] = {"cmpntNone",    "cmpntWinAppClass", "cmpntHalyardClass", "cmpntDDClass",
                                      "cmpntVWClass", "cmpntRVClass",     "cmpntDGClass",      "cmpntSLClass",
                                      "cmpntBPClass", "cmpntWSOClass",    "cmpntWBOClass"};
  return t >= 0 && t <= 10 ? names[t] : "?";
}

// Walks a parsed document and prints the tags of each declaration it knows. The tags are applied
// to a newly made metadata object, not to a database record, so a field without a tag shows the
// default of its type. The printer keeps a reference to the document, which must outlive it.
class TagPrinter {
 public:
  explicit TagPrinter(cds::CDocument& doc) : doc(doc) {}

  // Visits a node, then its children, then its next sibling, so the output follows the order of
  // the tree. Siblings are taken in the loop and only children by recursion, so the call depth
  // grows with nesting and not with the number of declarations. A null node ends the walk, which
  // covers lists without children.
  void Walk(const cds::Node* node) {
    for (; node; node = node->nextSibling.get()) {
      Print(*node);
      if (auto* list = dynamic_cast<const cds::NonLeafNode*>(node)) Walk(list->firstChild.get());
    }
  }

 private:
  void Header(const char* kind, const cds::Node& node, std::uint32_t mask) {
    // "0x", eight digits and the closing zero take 11 of the 16 bytes.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", mask);
    // The node holds a line id, not a line number; the document's line map turns it into a line
    // index counted from 0, and the 1 added makes it the number an editor shows.
    std::cout << kind << ' ' << node.name << " line " << doc.LineMap()->FindLine(node.startLineId) + 1 << " mask "
              << hex << '\n';
  }
  static void Field(const char* name, const std::string& value) { std::cout << "  " << name << " = " << value << '\n'; }

  void Print(const cds::Node& node) {
    switch (node.GetNodeType()) {
      case cds::cdsNodeType_Class: {
        // The tags must be applied before Header is called, because that call fills the mask
        // Header prints. The struct and method cases keep the same order.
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
        // The node type has just been tested, which is what the cast relies on. A property is the
        // one kind that passes an initial value; the other kinds use the empty default of Method.
        Method("property", node, MethodTags::PropertyAccess, static_cast<const cds::PropertyNode&>(node).initialValue);
        break;
      case cds::cdsNodeType_ExternalFunction:
        Method("external_function", node, MethodTags::ExternalFunction);
        break;
      default:
        break;
    }
  }

  // Shared by procedures, functions, properties and external functions. The tags argument tells
  // ApplyMethodTags which set of tags to accept and also decides below how many fields are
  // printed.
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
    // The list for an external function ends here, without description and published.
    if (tags == MethodTags::ExternalFunction) return;
    Field("description", m.description);
    Field("published", Bool(m.published));
  }

  cds::CDocument& doc;
};

// Parses a single file with no database behind it. The line map is declared before the document
// that points to it, so it is destroyed after the document.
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
  // Starting at the first child leaves out the root, which is no declaration of the file. A
  // document without children prints nothing.
  TagPrinter(doc).Walk(doc.Root()->firstChild.get());
  return 0;
}

// Save is reached only after the parse has returned, so a source whose parse throws does not touch
// the output file. An exception from either step ends with 2.
int Base(int argc, char** argv) {
  if (argc != 4) return Usage();
  try {
    CVMXCodeMetadataDatabase db;
    db.ParseBaseFile(argv[2]);
    db.Save(argv[3]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }
  return 0;
}

// The workspace options "--db WS.mtd --path DIRS"; false when missing.
bool WorkspaceOptions(int argc, char** argv, const char*& dbFile, const char*& path) {
  // The options have fixed places here, unlike in the query commands: "build --db W --path P F"
  // makes argc 7 with F in argv[6], so 7 is the least that leaves one file to work on. When the
  // result is false, dbFile and path have not been set and must not be read.
  if (argc < 7 || std::strcmp(argv[2], "--db") != 0 || std::strcmp(argv[4], "--path") != 0) return false;
  dbFile = argv[3];
  path = argv[5];
  return true;
}

// The way forward when a workspace opens over no base database: where the
// base database is looked for, and the command that writes one.
std::string BaseDatabaseHint() {
  // Put together once because both messages below name the same registry value.
  const std::string where =
      "the registry value \"VMXRootDir\" of HKEY_LOCAL_MACHINE\\SOFTWARE\\Tellmarch Worldwide\\Visual "
      "Morvex\\12.0\\Defaults (registry files in VX_REGISTRY_DIR)";
  // An empty path means the directory is not known, so the message can only describe where the
  // file belongs; otherwise it gives the full path and a command that can be run as it stands.
  const std::string base = CVMXCodeMetadataDatabase::GetBaseMetadataPath();
  if (base.empty())
    return "The base database is Lib\\BaseMetadata.mtd in the directory named by " + where +
           ", which is not set; \"mtdtool base SOURCE OUT.mtd\" writes a base database.";
  return "The base database is " + base + ", named by " + where + "; \"mtdtool base SOURCE " + base +
         "\" writes it.";
}

// Runs the work on the opened workspace database, which is saved when the
// work is done; 1 when the save failed.
template <class F>
int WithWorkspace(const char* dbFile, const char* path, F work) {
  // Messages are echoed as they arrive and also kept in the log. The log is emptied first because
  // the last line takes any entry as a failure, and an older message would count against this run.
  platMessageSetEcho(true);
  platMessageLogClear();
  int status = 0;
  try {
    // The database lives only inside the try block. No Save is called: the saving belongs to the
    // end of its lifetime, so the block must be left before the log is examined.
    CVMXCodeMetadataDatabase db(dbFile, path);
    // An exception that escapes the work ends with 2 below. Work that wants a failure to count as
    // 1 has to catch it itself, as Build, Errors and WithQuery do.
    status = work(db);
  } catch (const CNoBaseDatabaseError& e) {
    // This handler stands before the general one so that a missing base database gets the hint in
    // addition to its error text.
    std::cerr << e.what() << '\n' << BaseDatabaseHint() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }
  // Read after the database is gone, so messages from its closing are included. A message turns
  // even a status of 0 into 1; with an empty log the status of the work is returned unchanged.
  return platMessageLog().empty() ? status : 1;
}

// Parses the files in the order given into one open database. A file that throws is reported with
// its name and makes the status 1, but the files after it are still parsed and the database is
// still kept.
int Build(int argc, char** argv) {
  const char *dbFile, *path;
  if (!WorkspaceOptions(argc, argv, dbFile, path)) return Usage();
  return WithWorkspace(dbFile, path, [&](CVMXCodeMetadataDatabase& db) {
    int status = 0;
    for (int i = 6; i < argc; i++) {
      try {
        db.ParseFile(argv[i]);
      } catch (const std::exception& e) {
        std::cerr << argv[i] << ": " << e.what() << '\n';
        status = 1;
      }
    }
    return status;
  });
}

// Same scheme as ClassTypeName with four names: 3 is the last valid index, and 4 would give "?".
const char* FileModeName(cmdFileMode mode) {
  static const char* const names[] = {"CMD_FILE_MODE_AUTONOMOUS", "CMD_FILE_MODE_EXTDEP", "CMD_FILE_MODE_LIMITED",
                                      "CMD_FILE_MODE_FOREIGN"};
  return mode >= 0 && mode <= 3 ? names[mode] : "?";
}

// Takes exactly one file, so argc must be 7. Errors found in the source are the result of this
// command and not its failure: they are read from the file's record and the status stays 0. It is
// 1 only when the parse throws, no record is found or a message was logged.
int Errors(int argc, char** argv) {
  const char *dbFile, *path;
  if (!WorkspaceOptions(argc, argv, dbFile, path) || argc != 7) return Usage();
  return WithWorkspace(dbFile, path, [&](CVMXCodeMetadataDatabase& db) {
    try {
      db.ParseFile(argv[6]);
    } catch (const std::exception& e) {
      std::cerr << e.what() << '\n';
      return 1;
    }
    // The record is looked up under the name just parsed. It can be null, and then nothing is
    // printed and the status is 1.
    const FileInfo* record = db.FindFileInfo(argv[6]);
    if (!record) return 1;
    for (const auto& e : record->errors)
      std::cout << e.line + 1 << ": " << (e.errorType == cmdErrType_Warning ? "warning" : "error") << ": "
                << e.description << '\n';
    std::cout << "file mode: " << FileModeName(record->fileMode) << '\n';
    return 0;
  });
}

// --- dump ---------------------------------------------------------------------

std::string Quoted(const std::string& s) { return '"' + s + '"'; }

// Two entries a and b give ["a", "b"] and an empty vector gives []. Quoted adds the marks without
// escaping, so a quotation mark inside a value appears as it is.
std::string List(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); i++) out += (i ? ", " : "") + Quoted(v[i]);
  return out + "]";
}

std::string TypeText(const DataType& t) { return Quoted(FormatDataType(t)); }

// Prints database records as an indented tree. File is the entry point and hands each group to
// Class, Methods or Variable; those first print the common part through Symbol and then their own
// fields one level deeper, so a field added to the common part needs a change in Symbol alone.
class Dumper {
 public:
  // Takes the base type, so classes, structs, methods, variables, aliases and constants can all be
  // passed. The map key is printed beside the stored name, which makes a difference between the
  // two visible.
  void Symbol(int depth, const char* kind, const std::string& key, const SymbolInfo& s) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", s.metaTagMask);
    Line(depth) << kind << ' ' << Quoted(key) << ": name " << Quoted(s.name) << " file " << Quoted(s.file) << " line "
                << s.line << " mask " << hex << ' ' << VisibilityName(s.visibility) << " obsolete "
                << Bool(s.obsolete) << " description " << Quoted(s.description) << '\n';
  }

  void Method(int depth, const std::string& key, const MethodMetadata& m) {
    Symbol(depth, "method", key, m);
    static const char* const prefixes[] = {"mpGet", "mpSet", "mpMsg"};
    // The prefix comes from the file too, so it is checked against the table's bounds before it is
    // used as an index.
    Line(depth + 1) << (m.namePrefix >= 0 && m.namePrefix <= 2 ? prefixes[m.namePrefix] : "?") << ' '
                    << MethodTypeName(m.methodType) << " global " << Bool(m.isGlobal) << " overloaded "
                    << Bool(m.isOverloaded) << " returns " << TypeText(m.returnType) << '\n';
    Line(depth + 1) << "category " << Quoted(m.category) << " noDoc " << Bool(m.noDoc) << " initialValue "
                    << Quoted(m.initialValue) << " columnBased " << Bool(m.columnBased) << " enumList "
                    << Quoted(m.enumList) << " propertyType " << Quoted(m.propertyType) << " foldedProperty "
                    << Bool(m.foldedProperty) << " designTime " << Bool(m.designTime) << " itemParameter "
                    << m.itemParameter << " published " << Bool(m.published) << '\n';
    for (const auto& p : m.parameters)
      Line(depth + 1) << "parameter " << Quoted(p.name) << ' ' << TypeText(p.parameterType) << " byref "
                      << Bool(p.byrefParameter) << '\n';
  }

  // An empty group prints no title, so a title in the output always has at least one method under
  // it.
  void Methods(int depth, const char* title, const MethodMap& methods) {
    if (methods.empty()) return;
    Line(depth) << title << '\n';
    for (const auto& [name, m] : methods) Method(depth + 1, name, m);
  }

  void Class(int depth, const char* kind, const std::string& key, const ClassInfo& c) {
    Symbol(depth, kind, key, c);
    Line(depth + 1) << "superClass " << Quoted(c.superClass) << " mixins " << List(c.mixinClasses) << ' '
                    << ClassTypeName(c.classType) << ' ' << ComponentTypeName(c.componentType) << '\n';
    Line(depth + 1) << "classLibrary " << Quoted(c.classLibrary) << " designerClass " << Quoted(c.designerClass)
                    << " dataAware " << Bool(c.dataAware) << " dataBindable " << Bool(c.dataBindable) << " ddoHost "
                    << Bool(c.ddoHost) << " helpTopic " << Quoted(c.helpTopic) << " compositeClass "
                    << Quoted(c.compositeClass) << " columnBased " << Bool(c.columnBased) << " clsid "
                    << Quoted(c.clsid) << " noDoc " << Bool(c.noDoc) << " ddClass " << Bool(c.ddClass) << '\n';
    Methods(depth + 1, "methods", c.methods);
  }

  // One record, beginning with the file line at the margin. Groups come in a fixed order and
  // entries in the order of their containers, so dumps of two databases can be compared line by
  // line.
  void File(const std::string& key, const FileInfo& f) {
    std::cout << "file " << Quoted(key) << " time " << f.modificationTime << ' ' << FileModeName(f.fileMode) << ' '
              << ComponentTypeName(f.componentType) << '\n';
    Line(1) << "dependencies " << List(f.dependencies) << '\n';
    // Copied into a vector because List takes nothing else; the order is that of the container.
    Line(1) << "linkedFiles " << List(std::vector<std::string>(f.linkedFiles.begin(), f.linkedFiles.end())) << '\n';
    for (const auto& [name, c] : f.classes) Class(1, "class", name, c);
    for (const auto& [name, s] : f.structs) {
      Symbol(1, "struct", name, s);
      for (const auto& [member, v] : s.members) Variable(2, "member", member, v);
    }
    for (const auto& [name, a] : f.aliasTypes) {
      Symbol(1, "aliasType", name, a);
      Line(2) << "aliasedType " << Quoted(a.aliasedType) << '\n';
    }
    for (const auto& [name, a] : f.aliasClasses) {
      Symbol(1, "aliasClass", name, a);
      Line(2) << "aliasedClass " << Quoted(a.aliasedClass) << '\n';
    }
    for (const auto& [name, v] : f.variables) Variable(1, "variable", name, v);
    for (const auto& [name, columns] : f.tables) Line(1) << "table " << Quoted(name) << ' ' << List(columns) << '\n';
    // Objects are stored with the same type as classes and are printed with the same fields,
    // methods included; only the word at the front differs.
    for (const auto& [name, o] : f.objects) Class(1, "object", name, o);
    Methods(1, "fileLevelMethods", f.fileLevelMethods);
    Methods(1, "globalMethods", f.globalMethods);
    Methods(1, "externalFunctions", f.externalFunctions);
    for (const auto& [name, methods] : f.forClassMethods) {
      // Methods takes a plain character pointer, so the text is held in a variable that lives
      // until the call has returned.
      std::string title = "forClass " + Quoted(name);
      Methods(1, title.c_str(), methods);
    }
    for (const auto& [name, c] : f.constants) {
      Symbol(1, "constant", name, c);
      Line(2) << "value " << Quoted(c.value) << '\n';
    }
    for (const auto& e : f.errors)
      Line(1) << (e.errorType == cmdErrType_Warning ? "warning" : "error") << " line " << e.line << ' '
              << Quoted(e.description) << '\n';
  }

 private:
  void Variable(int depth, const char* kind, const std::string& key, const VariableInfo& v) {
    Symbol(depth, kind, key, v);
    Line(depth + 1) << "type " << TypeText(v.dataType) << '\n';
  }
  // Writes the indentation, two spaces a level, and returns the stream for the caller to go on
  // with. Depth 2 gives four spaces. The caller has to end the line.
  static std::ostream& Line(int depth) { return std::cout << std::string(2 * depth, ' '); }
};

// Reads the archive directly instead of opening a workspace, so it needs neither a search path nor
// a base database and does not write the file back.
int Dump(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::string bytes;
  int fd = platOpenFile(argv[2], PLAT_READ, PLAT_SHARE_READ);
  if (fd < 0) {
    std::cerr << "Unable to open " << argv[2] << '\n';
    return 2;
  }
  char buffer[65536];
  // Declared outside the loop because its last value is needed after the file is closed: 0 means
  // the end was reached, a negative value means a read failed and the bytes collected so far are
  // incomplete.
  std::int32_t n;
  while ((n = platReadFile(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  platCloseFile(fd);
  if (n < 0) {
    std::cerr << "Unable to read " << argv[2] << '\n';
    return 2;
  }
  // Both maps are filled completely before anything is printed, so an archive that cannot be read
  // gives an error and no partial dump.
  FileMap files;
  cds::parser::ConditionalSymbols symbols;
  try {
    ReadMetadataArchive(bytes, files, symbols);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }
  Dumper dumper;
  for (const auto& [key, record] : files) dumper.File(key, record);
  for (const auto& [symbol, value] : symbols) std::cout << "symbol " << Quoted(symbol) << ' ' << Bool(value) << '\n';
  return 0;
}

// --- Queries ------------------------------------------------------------------

// The command's one operand and the options of the query commands.
struct QueryOptions {
  // The null pointers and empty optionals mean "not given yet"; ReadQueryOptions depends on that
  // to detect a repeated option. The two pointers refer to the program's arguments and own
  // nothing.
  std::string operand;
  const char* dbFile = nullptr;
  const char* path = nullptr;
  std::optional<std::string> file;
  std::optional<std::string> prefix;
  bool inherited = false;
};

// False for a missing operand or option, an unknown or repeated one.
bool ReadQueryOptions(int argc, char** argv, bool withPrefix, QueryOptions& o) {
  // Options and operand may come in any order, so "Foo --db W --path P" and "--path P --db W Foo"
  // give the same result.
  bool haveOperand = false;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    // Generic because the slots are of two types, a character pointer and an optional string. It
    // moves i to the value, so the loop does not see that argument again, and fails when the
    // option is the last argument. The value is taken as it stands, even when it starts with "--".
    auto value = [&](auto& slot) {
      if (i + 1 >= argc) return false;
      slot = argv[++i];
      return true;
    };
    if (a == "--db") {
      // The test for a repeated option comes first, so the value already stored is not
      // overwritten.
      if (o.dbFile || !value(o.dbFile)) return false;
    } else if (a == "--path") {
      if (o.path || !value(o.path)) return false;
    } else if (a == "--file") {
      if (o.file || !value(o.file)) return false;
    } else if (withPrefix && a == "--prefix") {
      if (o.prefix || !value(o.prefix)) return false;
    } else if (withPrefix && a == "--inherited") {
      o.inherited = true;
    } else if (!haveOperand) {
      // The first argument that matches no branch above is the operand; a second one makes the
      // command line invalid.
      o.operand = a;
      haveOperand = true;
    } else {
      return false;
    }
  }
  // The prefix is demanded only of a command that asked for it, so such a command may read the
  // optional without a further check.
  return haveOperand && o.dbFile && o.path && (!withPrefix || o.prefix);
}

// Opens the workspace, parses the attached file into it (a file that
// cannot be parsed is left out of the database) and runs the query with
// the file's name, or none.
template <class F>
int WithQuery(const QueryOptions& o, F query) {
  // The two failures are kept apart. A parse error of the attached file goes to standard error and
  // the query still runs, without changing the status. An exception of the query itself is printed
  // on standard output as its answer and gives 1; left uncaught, it would give 2 in WithWorkspace.
  return WithWorkspace(o.dbFile, o.path, [&](CVMXCodeMetadataDatabase& db) {
    if (o.file) {
      try {
        db.ParseFile(*o.file);
      } catch (const std::exception& e) {
        std::cerr << *o.file << ": " << e.what() << '\n';
      }
    }
    try {
      // The query gets a pointer into the options, valid as long as they are, or null when no file
      // was attached.
      return query(db, o.file ? &*o.file : nullptr);
    } catch (const std::exception& e) {
      std::cout << "error: " << e.what() << '\n';
      return 1;
    }
  });
}

// Prints the definitions in the order the finder returns them. A word for which it returns none
// prints nothing and still ends with 0.
int Define(int argc, char** argv) {
  QueryOptions o;
  if (!ReadQueryOptions(argc, argv, false, o)) return Usage();
  return WithQuery(o, [&](CVMXCodeMetadataDatabase& db, const std::string* file) {
    hintwise::CDefinitionFinder finder(o.operand, db, file);
    for (const hintwise::SymbolLocation& l : finder.Execute()) std::cout << l.file << ':' << l.line + 1 << ": " << l.description << '\n';
    return 0;
  });
}

int ClassCommand(int argc, char** argv) {
  QueryOptions o;
  if (!ReadQueryOptions(argc, argv, false, o)) return Usage();
  return WithQuery(o, [&](CVMXCodeMetadataDatabase& db, const std::string* file) {
    CClassMetadataQuery query(o.operand, db, file, true);
    // The query object is a named local that stays alive until the last field is printed, so the
    // reference may refer to data held inside it.
    const ClassInfo& c = query.Execute();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", c.metaTagMask);
    std::cout << "class " << c.name << " file " << Quoted(c.file) << " line " << c.line + 1 << " mask " << hex << '\n';
    std::cout << "  superClass = " << c.superClass << "\n  mixins = " << List(c.mixinClasses) << '\n';
    std::cout << "  visibility = " << VisibilityName(c.visibility) << "\n  classType = " << ClassTypeName(c.classType)
              << "\n  classLibrary = " << c.classLibrary << "\n  designerClass = " << c.designerClass
              << "\n  dataAware = " << Bool(c.dataAware) << "\n  dataBindable = " << Bool(c.dataBindable)
              << "\n  ddoHost = " << Bool(c.ddoHost) << "\n  helpTopic = " << c.helpTopic
              << "\n  compositeClass = " << c.compositeClass << "\n  columnBased = " << Bool(c.columnBased)
              << "\n  clsid = " << c.clsid << "\n  ddClass = " << Bool(c.ddClass)
              << "\n  componentType = " << ComponentTypeName(c.componentType) << '\n';
    return 0;
  });
}

// The prefix is translated before the workspace is opened, so a wrong word gives the usage text
// and leaves the database alone.
int Methods(int argc, char** argv) {
  QueryOptions o;
  if (!ReadQueryOptions(argc, argv, true, o)) return Usage();
  MethodPrefix prefix;
  if (*o.prefix == "get") {
    prefix = mpGet;
  } else if (*o.prefix == "set") {
    prefix = mpSet;
  } else if (*o.prefix == "msg") {
    prefix = mpMsg;
  } else {
    return Usage();
  }
  return WithQuery(o, [&](CVMXCodeMetadataDatabase& db, const std::string* file) {
    // Gathers the answers by name without regard to case, which gives one sorted list in which
    // names differing only in case share one line.
    std::map<std::string, std::string, utils::stricmpless> lines;
    // A query answers for one visibility and one method type, so two times three makes six
    // queries. Later answers replace earlier ones: a name found as both private and public is
    // shown as intfPublic because that pass comes second. Changing the order of the loops or
    // values changes the output.
    for (Visibility v : {intfPrivate, intfPublic})
      for (MethodType t : {mtMethod, mtProperty, mtEvent}) {
        CClassMethodsQuery query(o.operand, prefix, t, v, o.inherited, db, file, true);
        for (const std::string& name : query.Execute())
          lines[name] = std::string(VisibilityName(v)) + ' ' + MethodTypeName(t);
      }
    for (const auto& [name, text] : lines) std::cout << name << ' ' << text << '\n';
    return 0;
  });
}

// Tries the same text as a table reference and as a variable reference, against names gathered
// first from the files in scope.
int Ref(int argc, char** argv) {
  QueryOptions o;
  if (!ReadQueryOptions(argc, argv, false, o)) return Usage();
  return WithQuery(o, [&](CVMXCodeMetadataDatabase& db, const std::string* file) {
    CDatabaseView view(db, o.file);
    // The tables and global variables of the files the attached file sees.
    CNameListQuery scopeQuery(db, file, true);
    std::vector<std::string> tables;
    hintwise::VariableMap variables;
    for (auto& [key, record] : db.files) {
      // With a scope, files outside it are skipped. Without one, the outcome depends on the
      // attached file: if the query has a file, no record is used; if it has none, every record in
      // the database is.
      if (scopeQuery.GetScope() ? !scopeQuery.GetScope()->count(key) : scopeQuery.HasFile()) continue;
      for (const auto& [name, columns] : record.tables) tables.push_back(name);
      variables.insert(record.variables.begin(), record.variables.end());
    }
    int status = 0;
    // Each parser has its own try block, so an error in the table reading does not suppress the
    // variable candidates. A failure of either one makes the status 1.
    try {
      hintwise::CTableReferenceParser parser(&view);
      for (const std::string& name : parser.Parse(o.operand.c_str(), tables))
        std::cout << "table " << name << '\n';
    } catch (const std::exception& e) {
      std::cout << "table error: " << e.what() << '\n';
      status = 1;
    }
    try {
      hintwise::CVariableReferenceParser parser(&view);
      for (const auto& [name, info] : parser.Parse(o.operand.c_str(), variables))
        std::cout << "variable " << name << '\n';
    } catch (const std::exception& e) {
      std::cout << "variable error: " << e.what() << '\n';
      status = 1;
    }
    return status;
  });
}

}  // namespace

// The first argument selects the command by exact, case-sensitive comparison. Each command gets
// the full argument list, checks its own count and reads from argv[2] on. A missing or unknown
// command falls through to the usage text and status 2.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "resolve") == 0) return Resolve(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "tags") == 0) return Tags(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "base") == 0) return Base(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) return Dump(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "errors") == 0) return Errors(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "define") == 0) return Define(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "class") == 0) return ClassCommand(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "methods") == 0) return Methods(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "ref") == 0) return Ref(argc, argv);
  return Usage();
}
