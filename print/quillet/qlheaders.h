// The header and footer sections of a document. This form keeps no
// sections yet (they come with header layout): writing them for a new page
// only draws the global graphic items, which follow the first section.
#pragma once

class TQLDocument;

class TQLHeaders {
 public:
  virtual ~TQLHeaders() = default;
  // Drops every section.
  virtual void Reset() {}
  // Writes the sections of a new page begun by overflow; false on failure.
  virtual bool WriteAllHeaders(TQLDocument& doc);
};
