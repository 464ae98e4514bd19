// The database file: a binary archive (library version 3) of the file map
// and the conditional-parse map.
//
// Layout: a 35-byte header (signature, library version, native sizes, the
// byte-order integer 1), then the two maps. Integers, enumerations, counts
// and string lengths are 4 bytes little-endian, bools 1 byte. Every record,
// container and key/value pair is a class object: the first object of each
// type in the file is preceded by its preamble (tracking 0, class version).
// Containers are their count, then their elements in iteration order.
#pragma once
#include <cstdint>
#include <string>

#include "cds/parser/CParserAssist.h"
#include "cmd/CVMXCodeMetadataDatabase.h"

namespace cmd {

// The class version of the file record; a file of any other is refused.
constexpr std::uint8_t FILE_INFO_VERSION = 46;
constexpr std::size_t ARCHIVE_HEADER_SIZE = 35;

// The whole file's bytes.
std::string WriteMetadataArchive(const FileMap& files, const cds::parser::ConditionalSymbols& symbols);

// Reads a file's bytes into the emptied maps (the first of two equal keys
// stays). std::runtime_error for a wrong header ("invalid signature",
// "unsupported version", "incompatible native format"), a file record of
// another version ("Incompatible file version"), a file that ends early or
// whose counts and lengths exceed what is left ("input stream error").
// Bytes behind the second map are not read. The maps may hold part of the
// file when it throws.
void ReadMetadataArchive(const std::string& bytes, FileMap& files, cds::parser::ConditionalSymbols& symbols);

}  // namespace cmd
