// The database file's archive writer and reader.
#include "cmd/MetadataArchive.h"

#include <cstring>
#include <stdexcept>

namespace cmd {

namespace {

// Every class type of the file, each with its own first-object preamble.
enum TypeId : int {
  // The ids index TYPES and the `seen` and `version` arrays and are never written to the file.
  // Reordering them therefore leaves the format unchanged, provided TYPES follows the same order.
  T_FILE_MAP, T_FILE_PAIR, T_FILE_INFO,
  T_STRING_VECTOR, T_STRING_SET,
  T_CLASS_MAP, T_CLASS_PAIR, T_CLASS_INFO,
  T_OBJECT_MAP, T_OBJECT_PAIR, T_OBJECT_INFO,
  T_STRUCT_MAP, T_STRUCT_PAIR, T_STRUCT,
  T_ALIAS_TYPE_MAP, T_ALIAS_TYPE_PAIR, T_ALIAS_TYPE,
  T_ALIAS_CLASS_MAP, T_ALIAS_CLASS_PAIR, T_ALIAS_CLASS,
  T_CONSTANT_MAP, T_CONSTANT_PAIR, T_CONSTANT,
  // One id for both uses means one preamble for both: a struct's member map, written earlier in
  // the record, can already have used it up before `variables` comes.
  T_VARIABLE_MAP, T_VARIABLE_PAIR, T_VARIABLE,  // `variables` and struct `members`
  T_TABLE_MAP, T_TABLE_PAIR,
  T_METHOD_MAP, T_METHOD_PAIR, T_METHOD,        // every method multimap
  T_FOR_CLASS_MAP, T_FOR_CLASS_PAIR,
  T_ERROR_VECTOR, T_ERROR,
  T_DATA_TYPE, T_PARAMETER_VECTOR, T_PARAMETER,
  T_SYMBOL_MAP, T_SYMBOL_PAIR,
  T_TYPE_COUNT
};

struct TypeEntry {
  TypeId id;
  std::uint8_t version;
};

// The class version written for each type; only the file record's is checked.
constexpr TypeEntry TYPES[] = {
    {T_FILE_MAP, 0},        {T_FILE_PAIR, 0},         {T_FILE_INFO, FILE_INFO_VERSION},
    {T_STRING_VECTOR, 0},   {T_STRING_SET, 0},        {T_CLASS_MAP, 0},
    {T_CLASS_PAIR, 0},      {T_CLASS_INFO, 0},        {T_OBJECT_MAP, 0},
    {T_OBJECT_PAIR, 0},     {T_OBJECT_INFO, 0},       {T_STRUCT_MAP, 0},
    {T_STRUCT_PAIR, 0},     {T_STRUCT, 0},            {T_ALIAS_TYPE_MAP, 0},
    {T_ALIAS_TYPE_PAIR, 0}, {T_ALIAS_TYPE, 0},        {T_ALIAS_CLASS_MAP, 0},
    {T_ALIAS_CLASS_PAIR, 0}, {T_ALIAS_CLASS, 0},      {T_CONSTANT_MAP, 0},
    {T_CONSTANT_PAIR, 0},   {T_CONSTANT, 0},          {T_VARIABLE_MAP, 0},
    {T_VARIABLE_PAIR, 0},   {T_VARIABLE, 0},          {T_TABLE_MAP, 0},
    {T_TABLE_PAIR, 0},      {T_METHOD_MAP, 0},        {T_METHOD_PAIR, 0},
    {T_METHOD, 0},          {T_FOR_CLASS_MAP, 0},     {T_FOR_CLASS_PAIR, 0},
    {T_ERROR_VECTOR, 0},    {T_ERROR, 0},             {T_DATA_TYPE, 0},
    {T_PARAMETER_VECTOR, 0}, {T_PARAMETER, 0},        {T_SYMBOL_MAP, 0},
    {T_SYMBOL_PAIR, 0},
};
// Together with TableInOrder this makes TYPES[id] a valid direct lookup; a type added to the enum
// without a row stops the build.
static_assert(sizeof TYPES / sizeof TYPES[0] == T_TYPE_COUNT);

constexpr bool TableInOrder() {
  for (int i = 0; i < T_TYPE_COUNT; i++)
    if (TYPES[i].id != i) return false;
  return true;
}
static_assert(TableInOrder(), "one row per type, in TypeId order");

const char SIGNATURE[] = "serialization::archive";
// The terminating null is left out, so the length is 22.
constexpr std::uint32_t SIGNATURE_LENGTH = sizeof SIGNATURE - 1;
constexpr std::uint8_t LIBRARY_VERSION = 3;
// Header writes these sizes into the file and the reader compares them with its own, so a build
// with other sizes could not exchange files with this one.
static_assert(sizeof(int) == 4 && sizeof(long) == 4 && sizeof(float) == 4 && sizeof(double) == 8,
              "the file's native sizes are those of the 32-bit target");

// --- Writing --------------------------------------------------------------

class Writer {
 public:
  // The whole archive is built up here in memory and taken out by WriteMetadataArchive at the end.
  std::string out;

  void U8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  // Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; i++) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Bool(bool v) { U8(v ? 1 : 0); }
  // Length first, then the raw bytes with no terminator, so text with embedded nulls survives and
  // an empty string takes four bytes.
  void Str(const std::string& s) {
    Count(s.size());
    out += s;
  }
  void Count(std::size_t n) {
    // Counts are 32 bits wide in the file; a larger one throws here and is not cut down to its low
    // bits.
    if (n > 0xFFFFFFFFu) throw std::length_error("container too large for the file");
    U32(static_cast<std::uint32_t>(n));
  }
  // Writes two bytes, a zero and the class version, the first time a type occurs in the archive,
  // and nothing after that. For a map of two classes the pair preamble stands before the first key
  // only; for an empty map it is not written at all. The calls must therefore come at the same
  // points in Writer and Reader, or each later byte is misread.
  void Object(TypeId id) {
    if (seen[id]) return;
    seen[id] = true;
    U8(0);
    U8(TYPES[id].version);
  }

  // Comes to 35 bytes: 4 for the length, 22 of signature, 1 for the library version, 4 sizes of
  // one byte each and the closing 32-bit 1. Reader::Header takes them in the same order.
  void Header() {
    U32(SIGNATURE_LENGTH);
    out.append(SIGNATURE, SIGNATURE_LENGTH);
    U8(LIBRARY_VERSION);
    U8(sizeof(int));
    U8(sizeof(long));
    U8(sizeof(float));
    U8(sizeof(double));
    U32(1);
  }

  void Strings(const std::vector<std::string>& v) {
    Object(T_STRING_VECTOR);
    Count(v.size());
    for (const auto& s : v) Str(s);
  }
  void StringSet(const NameSet& v) {
    Object(T_STRING_SET);
    Count(v.size());
    for (const auto& s : v) Str(s);
  }
  // Writes the shared base fields with no preamble of their own; the caller has already written
  // the one of the derived record.
  void Symbol(const SymbolInfo& s) {
    Str(s.file);
    I32(s.line);
    Str(s.name);
    U32(s.metaTagMask);
    I32(s.visibility);
    Str(s.description);
    Bool(s.obsolete);
  }
  void Type(const DataType& t) {
    Object(T_DATA_TYPE);
    Str(t.name);
    Strings(t.arrayDims);
  }
  // The order of these calls is the file layout and has to match Reader::Method field by field,
  // since nothing in the file names a field.
  void Method(const MethodMetadata& m) {
    Object(T_METHOD);
    Symbol(m);
    I32(m.namePrefix);
    I32(m.methodType);
    Bool(m.isGlobal);
    Bool(m.isOverloaded);
    Str(m.category);
    Bool(m.noDoc);
    Str(m.initialValue);
    Bool(m.columnBased);
    Str(m.enumList);
    Str(m.propertyType);
    Bool(m.foldedProperty);
    Bool(m.designTime);
    I32(m.itemParameter);
    Bool(m.published);
    Type(m.returnType);
    // The vector's preamble is due even for a method without parameters, while the one for
    // T_PARAMETER waits for the first parameter met in the archive.
    Object(T_PARAMETER_VECTOR);
    Count(m.parameters.size());
    for (const auto& p : m.parameters) {
      Object(T_PARAMETER);
      Type(p.parameterType);
      Bool(p.byrefParameter);
      Str(p.name);
    }
  }
  // Methods sharing a name are written one after another in map order, with the name repeated for
  // each, which lets the reader restore them in that order.
  void Methods(const MethodMap& map) {
    Object(T_METHOD_MAP);
    Count(map.size());
    for (const auto& [name, m] : map) {
      Object(T_METHOD_PAIR);
      Str(name);
      Method(m);
    }
  }
  // Serves classes and objects alike; the caller writes T_CLASS_INFO or T_OBJECT_INFO first,
  // because each type has its own preamble.
  void ClassFields(const ClassInfo& c) {
    Symbol(c);
    Str(c.superClass);
    Strings(c.mixinClasses);
    I32(c.classType);
    Str(c.classLibrary);
    Str(c.designerClass);
    Bool(c.dataAware);
    Bool(c.dataBindable);
    Bool(c.ddoHost);
    Str(c.helpTopic);
    Str(c.compositeClass);
    Bool(c.columnBased);
    Str(c.clsid);
    Bool(c.noDoc);
    Bool(c.ddClass);
    I32(c.componentType);
    Methods(c.methods);
  }
  void Variable(const VariableInfo& v) {
    Object(T_VARIABLE);
    Symbol(v);
    Type(v.dataType);
  }
  // Produces the same layout as Map; the reader relies on that and reads it through its own Map.
  void Variables(const NameMap<VariableInfo>& map) {
    Object(T_VARIABLE_MAP);
    Count(map.size());
    for (const auto& [name, v] : map) {
      Object(T_VARIABLE_PAIR);
      Str(name);
      Variable(v);
    }
  }

  // A map of records: the map's and the pair's preambles, then per element
  // the key and the record.
  template <class T, class F>
  void Map(const NameMap<T>& map, TypeId mapType, TypeId pairType, F value) {
    Object(mapType);
    Count(map.size());
    for (const auto& [name, v] : map) {
      Object(pairType);
      Str(name);
      value(v);
    }
  }

  // Writes the stored fields in the order FileInfo declares them and leaves out the dependency
  // closure and its two companions. A change to this sequence needs the same change in
  // Reader::File and a new FILE_INFO_VERSION, since that version is what lets the reader reject
  // records of another layout.
  void File(const FileInfo& f) {
    Object(T_FILE_INFO);
    I32(f.modificationTime);
    Strings(f.dependencies);
    StringSet(f.linkedFiles);
    Map(f.classes, T_CLASS_MAP, T_CLASS_PAIR, [&](const ClassInfo& c) {
      Object(T_CLASS_INFO);
      ClassFields(c);
    });
    Map(f.structs, T_STRUCT_MAP, T_STRUCT_PAIR, [&](const StructMetadata& s) {
      Object(T_STRUCT);
      Symbol(s);
      Variables(s.members);
    });
    Map(f.aliasTypes, T_ALIAS_TYPE_MAP, T_ALIAS_TYPE_PAIR, [&](const AliasTypeInfo& a) {
      Object(T_ALIAS_TYPE);
      Symbol(a);
      Str(a.aliasedType);
    });
    Map(f.aliasClasses, T_ALIAS_CLASS_MAP, T_ALIAS_CLASS_PAIR, [&](const AliasClassInfo& a) {
      Object(T_ALIAS_CLASS);
      Symbol(a);
      Str(a.aliasedClass);
    });
    Variables(f.variables);
    // The column lists are plain string vectors, so they share T_STRING_VECTOR with the
    // dependencies and need no record type of their own.
    Map(f.tables, T_TABLE_MAP, T_TABLE_PAIR, [&](const std::vector<std::string>& v) { Strings(v); });
    Map(f.objects, T_OBJECT_MAP, T_OBJECT_PAIR, [&](const ObjectInfo& o) {
      Object(T_OBJECT_INFO);
      ClassFields(o);
    });
    Methods(f.fileLevelMethods);
    Methods(f.globalMethods);
    Methods(f.externalFunctions);
    Map(f.forClassMethods, T_FOR_CLASS_MAP, T_FOR_CLASS_PAIR, [&](const MethodMap& m) { Methods(m); });
    I32(f.componentType);
    Map(f.constants, T_CONSTANT_MAP, T_CONSTANT_PAIR, [&](const ConstantValueInfo& c) {
      Object(T_CONSTANT);
      Symbol(c);
      Str(c.value);
    });
    I32(f.fileMode);
    Object(T_ERROR_VECTOR);
    Count(f.errors.size());
    for (const auto& e : f.errors) {
      Object(T_ERROR);
      I32(e.errorType);
      I32(e.line);
      Str(e.description);
    }
  }

 private:
  // Belongs to one archive: a second archive needs a new Writer, or its preambles would be
  // missing.
  bool seen[T_TYPE_COUNT] = {};
};

// --- Reading --------------------------------------------------------------

[[noreturn]] void Ended() { throw std::runtime_error("input stream error"); }

// Moves a cursor through the bytes. Each primitive read checks `left` before touching `p` and
// throws when the input is too short, and the composite readers are built on those reads, so they
// need no length checks of their own.
class Reader {
 public:
  // Keeps a pointer into the string and makes no copy, so the string must outlive the reader and
  // stay unchanged.
  explicit Reader(const std::string& bytes)
      : p(reinterpret_cast<const unsigned char*>(bytes.data())), left(bytes.size()) {}

  std::uint8_t U8() {
    if (left < 1) Ended();
    left--;
    return *p++;
  }
  std::uint32_t U32() {
    if (left < 4) Ended();
    // The top byte is made unsigned before the shift so that it does not land in the sign bit of
    // an int; the other three fit in an int.
    std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    p += 4;
    left -= 4;
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  // Any byte but 0 reads as true.
  bool Bool() { return U8() != 0; }
  // A count of elements that each take at least `minBytes`.
  std::uint32_t Count(std::size_t minBytes) {
    std::uint32_t n = U32();
    // Rejects a count that the remaining bytes cannot hold before anything is reserved or looped
    // over. With 100 bytes left and minBytes 4, 25 passes and 26 throws. Dividing avoids the
    // overflow that n * minBytes could have; minBytes must not be 0.
    if (n > left / minBytes) Ended();
    return n;
  }
  std::string Str() {
    std::uint32_t n = U32();
    if (n > left) Ended();
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }
  // The preamble before the first object of the type; its class version.
  std::uint8_t Object(TypeId id) {
    // Later objects of the type have no preamble in the file, so the version read the first time
    // is returned again.
    if (seen[id]) return version[id];
    seen[id] = true;
    if (U8() != 0) throw std::runtime_error("invalid archive: tracked object");
    version[id] = U8();
    return version[id];
  }
  template <class E>
  E Enum() {
    return static_cast<E>(I32());
  }

  void Header() {
    if (U32() != SIGNATURE_LENGTH) throw std::runtime_error("invalid signature");
    // The length test comes first so that memcmp does not run past the end of the input.
    if (left < SIGNATURE_LENGTH || std::memcmp(p, SIGNATURE, SIGNATURE_LENGTH) != 0)
      throw std::runtime_error("invalid signature");
    p += SIGNATURE_LENGTH;
    left -= SIGNATURE_LENGTH;
    // An equal or lower version number is accepted, a higher one refused.
    if (U8() > LIBRARY_VERSION) throw std::runtime_error("unsupported version");
    // The || operators run from left to right, so the bytes are consumed in the order they were
    // written; the first mismatch ends the reading with the exception.
    if (U8() != sizeof(int) || U8() != sizeof(long) || U8() != sizeof(float) || U8() != sizeof(double) ||
        U32() != 1)
      throw std::runtime_error("incompatible native format");
  }

  std::vector<std::string> Strings() {
    Object(T_STRING_VECTOR);
    // Each string takes at least its four length bytes. That bound also limits the reserve below
    // to what the input could really hold.
    std::uint32_t n = Count(4);
    std::vector<std::string> v;
    v.reserve(n);
    for (std::uint32_t i = 0; i < n; i++) v.push_back(Str());
    return v;
  }
  NameSet StringSet() {
    Object(T_STRING_SET);
    std::uint32_t n = Count(4);
    NameSet v;
    // Names that differ only in case are one entry to the set, so the result can be smaller than
    // n.
    for (std::uint32_t i = 0; i < n; i++) v.insert(Str());
    return v;
  }
  void Symbol(SymbolInfo& s) {
    s.file = Str();
    s.line = I32();
    s.name = Str();
    s.metaTagMask = U32();
    s.visibility = Enum<Visibility>();
    s.description = Str();
    s.obsolete = Bool();
  }
  DataType Type() {
    Object(T_DATA_TYPE);
    DataType t;
    t.name = Str();
    t.arrayDims = Strings();
    return t;
  }
  MethodMetadata Method() {
    Object(T_METHOD);
    MethodMetadata m;
    Symbol(m);
    m.namePrefix = Enum<MethodPrefix>();
    m.methodType = Enum<MethodType>();
    m.isGlobal = Bool();
    m.isOverloaded = Bool();
    m.category = Str();
    m.noDoc = Bool();
    m.initialValue = Str();
    m.columnBased = Bool();
    m.enumList = Str();
    m.propertyType = Str();
    m.foldedProperty = Bool();
    m.designTime = Bool();
    m.itemParameter = I32();
    m.published = Bool();
    m.returnType = Type();
    Object(T_PARAMETER_VECTOR);
    // A parameter takes well over one byte, so this is only a loose upper bound; the vector grows
    // as parameters are actually read.
    std::uint32_t n = Count(1);
    for (std::uint32_t i = 0; i < n; i++) {
      Object(T_PARAMETER);
      Parameter param;
      param.parameterType = Type();
      param.byrefParameter = Bool();
      param.name = Str();
      m.parameters.push_back(std::move(param));
    }
    return m;
  }
  MethodMap Methods() {
    Object(T_METHOD_MAP);
    std::uint32_t n = Count(4);
    MethodMap map;
    for (std::uint32_t i = 0; i < n; i++) {
      Object(T_METHOD_PAIR);
      // Read in a statement of its own, so the key's bytes are consumed before Method() reads the
      // record that follows them.
      std::string name = Str();
      // The file holds the entries in map order, so the end is the right hint: insertion stays
      // cheap, and methods with equal names keep the order they had when written.
      map.emplace_hint(map.end(), std::move(name), Method());
    }
    return map;
  }
  void ClassFields(ClassInfo& c) {
    Symbol(c);
    c.superClass = Str();
    c.mixinClasses = Strings();
    c.classType = Enum<ClassType>();
    c.classLibrary = Str();
    c.designerClass = Str();
    c.dataAware = Bool();
    c.dataBindable = Bool();
    c.ddoHost = Bool();
    c.helpTopic = Str();
    c.compositeClass = Str();
    c.columnBased = Bool();
    c.clsid = Str();
    c.noDoc = Bool();
    c.ddClass = Bool();
    c.componentType = Enum<ComponentType>();
    c.methods = Methods();
  }
  NameMap<VariableInfo> Variables() {
    // The callback runs after Map has consumed the pair preamble and the key, so it starts at the
    // variable's own preamble.
    return Map<VariableInfo>(T_VARIABLE_MAP, T_VARIABLE_PAIR, [&] {
      Object(T_VARIABLE);
      VariableInfo v;
      Symbol(v);
      v.dataType = Type();
      return v;
    });
  }

  // A map of records; the first of two equal keys stays.
  template <class T, class F>
  NameMap<T> Map(TypeId mapType, TypeId pairType, F value) {
    // Takes the map preamble, the count, and then for each element the pair preamble, the key and
    // the value, mirroring Writer::Map. The count's bound of four is the length field of the key.
    Object(mapType);
    std::uint32_t n = Count(4);
    NameMap<T> map;
    for (std::uint32_t i = 0; i < n; i++) {
      Object(pairType);
      std::string name = Str();
      T v = value();
      map.emplace(std::move(name), std::move(v));
    }
    return map;
  }

  FileInfo File() {
    // Object returns the remembered version for the second and later records, so the one version
    // byte in the archive is checked for each of them. A mismatch throws before any field is read.
    if (Object(T_FILE_INFO) != FILE_INFO_VERSION) throw std::runtime_error("Incompatible file version");
    FileInfo f;
    f.modificationTime = I32();
    f.dependencies = Strings();
    f.linkedFiles = StringSet();
    f.classes = Map<ClassInfo>(T_CLASS_MAP, T_CLASS_PAIR, [&] {
      Object(T_CLASS_INFO);
      ClassInfo c;
      ClassFields(c);
      return c;
    });
    f.structs = Map<StructMetadata>(T_STRUCT_MAP, T_STRUCT_PAIR, [&] {
      Object(T_STRUCT);
      StructMetadata s;
      Symbol(s);
      s.members = Variables();
      return s;
    });
    f.aliasTypes = Map<AliasTypeInfo>(T_ALIAS_TYPE_MAP, T_ALIAS_TYPE_PAIR, [&] {
      Object(T_ALIAS_TYPE);
      AliasTypeInfo a;
      Symbol(a);
      a.aliasedType = Str();
      return a;
    });
    f.aliasClasses = Map<AliasClassInfo>(T_ALIAS_CLASS_MAP, T_ALIAS_CLASS_PAIR, [&] {
      Object(T_ALIAS_CLASS);
      AliasClassInfo a;
      Symbol(a);
      a.aliasedClass = Str();
      return a;
    });
    f.variables = Variables();
    f.tables = Map<std::vector<std::string>>(T_TABLE_MAP, T_TABLE_PAIR, [&] { return Strings(); });
    f.objects = Map<ObjectInfo>(T_OBJECT_MAP, T_OBJECT_PAIR, [&] {
      Object(T_OBJECT_INFO);
      ObjectInfo o;
      ClassFields(o);
      return o;
    });
    f.fileLevelMethods = Methods();
    f.globalMethods = Methods();
    f.externalFunctions = Methods();
    f.forClassMethods = Map<MethodMap>(T_FOR_CLASS_MAP, T_FOR_CLASS_PAIR, [&] { return Methods(); });
    f.componentType = Enum<ComponentType>();
    f.constants = Map<ConstantValueInfo>(T_CONSTANT_MAP, T_CONSTANT_PAIR, [&] {
      Object(T_CONSTANT);
      ConstantValueInfo c;
      Symbol(c);
      c.value = Str();
      return c;
    });
    f.fileMode = Enum<cmdFileMode>();
    Object(T_ERROR_VECTOR);
    // An error takes at least 12 bytes: four each for the type, the line and the length of the
    // description.
    std::uint32_t n = Count(12);
    for (std::uint32_t i = 0; i < n; i++) {
      Object(T_ERROR);
      MetadataError e;
      e.errorType = Enum<cmdErrorType>();
      e.line = I32();
      e.description = Str();
      f.errors.push_back(std::move(e));
    }
    // The run-time fields still hold their defaults here: an empty closure, generation 0 and not
    // incomplete.
    return f;
  }

 private:
  const unsigned char* p;
  std::size_t left;
  bool seen[T_TYPE_COUNT] = {};
  std::uint8_t version[T_TYPE_COUNT] = {};
};

}  // namespace

// The layout is the header, the file map and then the symbol map. With no files, the map still
// gets its preamble and a count of 0, but no file record version appears in the archive.
std::string WriteMetadataArchive(const FileMap& files, const cds::parser::ConditionalSymbols& symbols) {
  Writer w;
  w.Header();
  w.Object(T_FILE_MAP);
  w.Count(files.size());
  for (const auto& [key, record] : files) {
    w.Object(T_FILE_PAIR);
    w.Str(key);
    w.File(record);
  }
  w.Object(T_SYMBOL_MAP);
  w.Count(symbols.size());
  for (const auto& [symbol, value] : symbols) {
    w.Object(T_SYMBOL_PAIR);
    w.Str(symbol);
    w.Bool(value);
  }
  // `out` is a member of a local, which a return statement would copy; the explicit move hands the
  // buffer over.
  return std::move(w.out);
}

// A bad header throws before either output is touched. A failure further on leaves `files` with
// the records read up to that point, and `symbols` is not cleared until the whole file map has
// been read.
void ReadMetadataArchive(const std::string& bytes, FileMap& files, cds::parser::ConditionalSymbols& symbols) {
  Reader r(bytes);
  r.Header();
  files.clear();
  r.Object(T_FILE_MAP);
  std::uint32_t n = r.Count(4);
  for (std::uint32_t i = 0; i < n; i++) {
    r.Object(T_FILE_PAIR);
    std::string key = r.Str();
    FileInfo record = r.File();
    files.emplace(std::move(key), std::move(record));
  }
  symbols.clear();
  r.Object(T_SYMBOL_MAP);
  // A symbol takes at least five bytes, four for the length of its name and one for its value.
  n = r.Count(5);
  for (std::uint32_t i = 0; i < n; i++) {
    r.Object(T_SYMBOL_PAIR);
    std::string symbol = r.Str();
    bool value = r.Bool();
    symbols.emplace(std::move(symbol), value);
  }
}

}  // namespace cmd
