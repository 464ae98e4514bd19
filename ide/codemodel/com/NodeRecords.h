// Parse-tree nodes as the COM records hosts see (ComRecords.h), carried in
// VARIANTs of type VT_RECORD. A record is recognised by the GUID its record
// information reports, tried in kind order (class, object, function, ...,
// menu); a record's fields are the node's name and its kind's own members.
// Booleans are written 1 or 0 and read true when not 0. The resource data
// block crosses as its id in the block table (DataBlocks.h): a record read
// in gives the node a copy of the live block its id names, or no block.
#pragma once
#include <memory>

#include "cds/Nodes.h"
#include "com/ComRecords.h"

namespace cds {

// Overwrites `out` (not cleared first) with a new record of the node's
// kind. std::logic_error "not implemented" for the document root;
// utils::CComError when memory is short or the record information cannot
// be had (a half-filled record is then left in `out` for the caller to
// clear).
void NodeToVariant(VARIANT* out, const Node& node);

// A new node, in no list and with line ids 0, of the record's kind, filled
// from it. std::runtime_error "Invalid argument, must be a CDS node struct"
// for a VARIANT that holds no node record.
std::unique_ptr<Node> NodeFromVariant(const VARIANT& in);

// Replaces the name and the kind's members of `node` by the record's;
// links, children and line ids stay. The error above, or std::runtime_error
// "Incompatible node type update, node data is not compatible with the
// actual node type" for a record of another kind; the node is unchanged
// whenever it throws.
void UpdateNodeFromVariant(Node& node, const VARIANT& in);

// The record fields of a data type (written over, not cleared first) and a
// new VT_RECORD array of tParameter, one per parameter in order, as node
// records carry them; utils::CComError when memory is short.
void DataTypeToRecord(tDataType& out, const cmd::DataType& type);
SAFEARRAY* ParametersToRecordArray(const std::vector<cmd::Parameter>& parameters);

}  // namespace cds
