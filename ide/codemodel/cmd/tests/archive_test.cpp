// The database file's byte layout, its checks and a round trip.
#include <gtest/gtest.h>

#include <stdexcept>

#include "cmd/MetadataArchive.h"

namespace {

using namespace cmd;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // As a plain char, a byte such as 0xff may be negative, and c >> 4 would then index before the
  // digits; unsigned char keeps both halves in 0 to 15.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The header is 35 bytes: a 4-byte little-endian length (0x16 = 22), the 22 characters and 9 more
// bytes. That is 70 hex digits, so substr(0, 70) below takes it whole, and the first map starts at
// offset 35.
const std::string HEADER_HEX = "16000000" + Hex("serialization::archive") + "030404040801000000";

// The failure text of a read, or "ok".
std::string ReadError(const std::string& bytes) {
  // Only std::runtime_error is turned into text; another exception type escapes and fails the
  // test.
  FileMap files;
  cds::parser::ConditionalSymbols symbols;
  try {
    ReadMetadataArchive(bytes, files, symbols);
    return "ok";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// A record that uses every type of the file.
FileInfo RichRecord() {
  FileInfo f;
  f.modificationTime = 1700000000;
  f.dependencies = {"Windows", "Customer.fd"};
  f.linkedFiles = {"W.pkg"};
  ClassInfo c;
  c.file = "a.pkg";
  c.line = 3;
  c.name = "cButton";
  c.metaTagMask = 0x10;
  c.superClass = "cObject";
  c.mixinClasses = {"cMix"};
  c.classType = ctAbstract;
  c.classLibrary = "Windows";
  c.dataAware = true;
  c.componentType = cmpntDDClass;
  MethodMetadata m;
  m.name = "DoIt";
  m.namePrefix = mpSet;
  m.methodType = mtProperty;
  m.designTime = true;
  m.itemParameter = -2;
  m.returnType = {"Integer", {"2", "3"}};
  m.parameters = {Parameter{{"String", {}}, true, "sText"}, Parameter{{"Integer", {"4"}}, false, "iN"}};
  // The two names are equal without regard to case, so both entries fall under one key of the
  // multimap and the round trip can check their order.
  c.methods.emplace("DoIt", m);
  c.methods.emplace("doit", m);
  f.classes.emplace("cButton", c);
  StructMetadata s;
  s.name = "tPoint";
  s.members["x"].dataType = {"Integer", {}};
  f.structs.emplace("tPoint", s);
  f.aliasTypes["tInt"].aliasedType = "Integer";
  f.aliasClasses["cAlias"].aliasedClass = "cButton";
  f.variables["giCount"].dataType.name = "Integer";
  f.tables["CUSTOMER"] = {"NAME", "CITY"};
  ObjectInfo o;
  o.superClass = "cView";
  o.methods.emplace("Go", m);
  f.objects.emplace("oMain", o);
  f.fileLevelMethods.emplace("Local", m);
  f.globalMethods.emplace("Glob", m);
  f.externalFunctions.emplace("GetTicks", m);
  f.forClassMethods["cOther"].emplace("Extra", m);
  f.componentType = cmpntWSOClass;
  f.constants["C_MAX"].value = "100";
  f.fileMode = CMD_FILE_MODE_LIMITED;
  f.errors.push_back({cmdErrType_Warning, 7, "text"});
  return f;
}

TEST(Archive, EmptyDatabaseBytes) {
  std::string bytes = WriteMetadataArchive({}, {});
  // 35 header bytes plus two empty maps of 6 bytes each: a 2-byte preamble and a 4-byte count of
  // zero.
  EXPECT_EQ(bytes.size(), 47u);
  EXPECT_EQ(Hex(bytes), HEADER_HEX.substr(0, 70) + "000000000000" + "000000000000");
}

TEST(Archive, EmptyBaseRecordBytes) {
  FileMap files;
  files[""];
  std::string bytes = WriteMetadataArchive(files, {});
  // 35 bytes for the header, 112 for the file map with its one record, 6 for the symbols map.
  ASSERT_EQ(bytes.size(), 153u);
  const std::string expected = HEADER_HEX.substr(0, 70) +
                               "0000" "01000000" "0000" "00000000" "002e"  // map, count, pair, key, record
                               "00000000"                                // modificationTime
                               "000000000000"                            // dependencies
                               "000000000000"                            // linkedFiles
                               "000000000000" "000000000000" "000000000000" "000000000000"  // classes .. aliasClasses
                               "000000000000" "000000000000" "000000000000"                 // variables, tables, objects
                               "000000000000" "00000000" "00000000"      // the three method maps: one type
                               "000000000000"                            // forClassMethods
                               "00000000"                                // componentType
                               "000000000000"                            // constants
                               "00000000"                                // fileMode
                               "000000000000"                            // errors
                               "000000000000";                           // conditional-parse map
  EXPECT_EQ(Hex(bytes), expected);
}

TEST(Archive, PreamblesOnlyBeforeTheFirstObjectOfEachType) {
  FileMap files;
  files[""];
  files["a.pkg"];
  std::string bytes = WriteMetadataArchive(files, {});
  // The second record: its key, then 72 bytes of fields without any preamble.
  EXPECT_EQ(bytes.size(), 153u + 4 + 5 + 72);
  // Offset 147 is 153 less the 6 bytes of the trailing symbols map, which is where the second
  // record begins: a 4-byte key length, then the five characters.
  EXPECT_EQ(Hex(bytes.substr(147, 9)), "05000000" + Hex("a.pkg"));
  EXPECT_EQ(Hex(bytes.substr(156, 8)), "0000000000000000");  // time, then the dependencies' count
  // The record's preamble appears once.
  EXPECT_EQ(Hex(bytes).find("002e"), Hex(bytes).rfind("002e"));
}

TEST(Archive, RoundTripGivesIdenticalBytes) {
  FileMap files;
  files[""];
  files["a.pkg"] = RichRecord();
  files["b.pkg"] = RichRecord();
  cds::parser::ConditionalSymbols symbols{{"is$windows", true}, {"debug", false}};
  std::string bytes = WriteMetadataArchive(files, symbols);

  FileMap read;
  // The stale symbol must be gone afterwards: a read replaces the contents of the map instead of
  // adding to them.
  cds::parser::ConditionalSymbols readSymbols{{"stale", true}};
  ReadMetadataArchive(bytes, read, readSymbols);
  EXPECT_EQ(read, files);
  EXPECT_EQ(readSymbols, symbols);
  // Multimap entries of one name keep their order.
  auto range = read["a.pkg"].classes["cButton"].methods.equal_range("DOIT");
  ASSERT_EQ(std::distance(range.first, range.second), 2);
  EXPECT_EQ(range.first->first, "DoIt");
  EXPECT_EQ(WriteMetadataArchive(read, readSymbols), bytes);
}

TEST(Archive, EveryTruncationFails) {
  FileMap files;
  files[""] = RichRecord();
  std::string bytes = WriteMetadataArchive(files, {{"x", true}});
  // Runs over each proper prefix, from the empty string to one byte short. The full string after
  // the loop shows that the failures came from the cut.
  for (std::size_t n = 0; n < bytes.size(); n++)
    EXPECT_NE(ReadError(bytes.substr(0, n)), "ok") << n;
  EXPECT_EQ(ReadError(bytes), "ok");
}

TEST(Archive, RefusedFiles) {
  FileMap files;
  files[""];
  const std::string good = WriteMetadataArchive(files, {});
  struct Case {
    std::size_t offset;
    std::string bytes;
    const char* error;
  };
  // Offsets into the file with one empty record: 0 to 3 hold the signature's length, 4 to 25 its
  // text, 26 the version, 27 to 34 the native-format bytes, 35 the first preamble. The record's
  // preamble sits at 47 and 48 with version 0x2e = 46, so both neighbours, 45 and 47, are refused.
  // Counts and lengths far beyond the data must end in a stream error.
  const Case cases[] = {
      {0, std::string("\x15", 1), "invalid signature"},
      {4, "S", "invalid signature"},
      {26, "\x04", "unsupported version"},
      {27, "\x08", "incompatible native format"},
      {30, "\x04", "incompatible native format"},
      {31, std::string("\x00\x00\x00\x01", 4), "incompatible native format"},
      {48, "\x2d", "Incompatible file version"},  // 45
      {48, "\x2f", "Incompatible file version"},  // 47
      {35 + 2, "\xff\xff\xff\xff", "input stream error"},  // file count
      {35 + 2 + 4 + 2, "\xff\xff\xff\xff", "input stream error"},  // key length
      {49 + 4 + 2, "\xff\xff\xff\xff", "input stream error"},  // dependencies count
      {42 - 7, "\x01", "invalid archive: tracked object"},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    EXPECT_EQ(ReadError(bytes), c.error) << c.offset;
  }
}

TEST(Archive, BoolBytesAndDuplicateKeys) {
  FileMap files;
  files[""];
  std::string bytes = WriteMetadataArchive(files, {{"a", false}, {"b", true}});
  // From the end, each one-letter pair takes 6 bytes (length 4, letter 1, bool 1), so size - 7 is
  // the bool of "a", and its 2 must read as true. The count lies 18 bytes from the end: its own 4,
  // the pair preamble's 2 and 12 for the pairs.
  bytes[bytes.size() - 7] = 2;  // the value of "a"
  // A second pair under the key "B": the first of equal keys stays.
  bytes.replace(bytes.size() - 18, 4, std::string("\x03\x00\x00\x00", 4));
  // The explicit length 6 keeps the zero bytes, at which a plain C string would end. The literal
  // is split around "B" because \x00B would be read as one hex escape. Appending works because the
  // symbols map is the last part of the file.
  bytes += std::string("\x01\x00\x00\x00" "B" "\x00", 6);
  FileMap read;
  cds::parser::ConditionalSymbols symbols;
  ReadMetadataArchive(bytes, read, symbols);
  EXPECT_EQ(symbols, (cds::parser::ConditionalSymbols{{"a", true}, {"b", true}}));
}

}  // namespace
