// The pending line: the items of the line being written. This form holds no
// items yet (line layout and word wrap come with line drawing), so there is
// never text left to render.
#pragma once

class TQLDocument;

class TQLLine {
 public:
  bool HasItems() const { return false; }
  void Render(TQLDocument&) {}
};
