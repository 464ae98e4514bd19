// The header and footer sections of a document. Between BeginHeader and
// EndHeader every text and drawing item goes into the section being
// collected; a section is laid out once when it ends and drawn when the
// program writes it and, for some types, on every page begun by overflow.
// Placing a section moves the page area (top or bottom limit, text top or
// bottom, current y) so that body text flows around it.
//
// Types and where they are placed:
//   0      page header, at the top limit (every new page, first)
//   1      first-page header, at the current y (new page 1 only)
//   2, 3   headers at the current y (every new page)
//   4      group header of a level 1-9, at the current y; one that does not
//          fit moves to the next page (where it repeats while its repeat
//          flag is set)
//   5      group footer of a level 1-9, at the current y; beginning one ends
//          the repeat of its level's group header
//   6      at the current y
//   8      footer above the text bottom (every new page); 9 likewise, written only
//   10     footer at the page's bottom limit (every new page)
//   11     header at the current y (every new page but page 1)
// There is no type 7.
#pragma once
#include <memory>
#include <vector>

#include "print/quillet/qlline.h"

class TQLDocument;

constexpr int QL_MAX_SECTION_LINES = 50;
constexpr int QL_MAX_GROUP_LEVEL = 9;

enum QL_PLACEMENT : int {
  QL_AT_TOP_LIMIT = 0,
  QL_AT_CURRENT = 1,
  QL_GROUP_HEADER = 2,   // at the current y; to the next page when it does not fit
  QL_GROUP_FOOTER = 3,   // at the current y; drawn on the next page when it does not fit
  QL_AT_CURRENT_FITS = 4, // as a group footer
  QL_ABOVE_TEXT_BOTTOM = 5,
  QL_AT_BOTTOM_LIMIT = 6,
};
enum QL_FRAME : int { QL_FRAME_NONE = 0, QL_FRAME_COLUMN = 1, QL_FRAME_TEXT = 2 };

class TQLHeader {
 public:
  explicit TQLHeader(int placement) : placement(placement) {}
  std::vector<TQLLine> lines;
  int placement;
  int align = 0;            // of the block: 0 left, 1 centre, 2 right
  bool repeat = true;
  int frame = QL_FRAME_COLUMN;
  COLORREF penColor = 0, fillColor = 0;
  int penWidth = 0;
  bool filled = false;
  int margin[4] = {};       // above, inner top, inner bottom, below
  bool newLine = true;      // the next item starts a new line
  // Computed when the section ends.
  int height = 0, textExtent = 0, flowingWidth = 0, topPadding = 0, bottomPadding = 0;
  int extraHeight = 0;      // added to the height for the fit check
  int top = 0;              // where the section was last placed
};

class TQLHeaders {
 public:
  virtual ~TQLHeaders() = default;
  // Every fixed slot gets an empty section, the group slots none.
  virtual void Reset();
  // Writes the sections of a new page begun by overflow, with the global
  // graphic items after the page header; false on any failure.
  virtual bool WriteAllHeaders(TQLDocument& doc);

  // Starts collecting the section of a slot (replacing what it held); false
  // for an unknown type, type 7 or a group level outside 1 to 9.
  bool BeginHeader(TQLDocument& doc, int type, int level);
  // Lays out the section being collected; false when there is none.
  bool EndHeader(TQLDocument& doc);
  // Adds an item to the section being collected: false with the message box
  // "Maximum number of lines exceeded in report header." past 50 lines.
  bool AddItem(TQLDocument& doc, const TQLLineItem& item, bool endOfLine);
  // The section being collected, or null.
  TQLHeader* Current() { return current_; }
  bool SetPlacement(int align);   // 0, 1, 2; else "Invalid Header Placement value"
  bool SetFrame(TQLDocument& doc, int kind, uint32_t penColor, int penWidth, uint32_t fillColor, bool filled);
  bool SetMargin(TQLDocument& doc, int which, int value);
  bool SetWrap(bool repeat);
  bool SetExtraLineCheck(TQLDocument& doc, int lines);
  // Draws a slot's section now; type 11 is skipped on page 1. Unknown types
  // give "Invalid Header Type" and false; an empty slot or a level above 9
  // false; a failure while drawing is swallowed (true).
  bool WriteHeader(TQLDocument& doc, int type, int level);
  // Draws a section at the current y or its place; throws EQLError when a
  // new page cannot be begun and EHeaderOverFlow when it does not fit on a
  // fresh page.
  void RenderHeader(TQLDocument& doc, TQLHeader& section);
  // The section of a slot, or null.
  TQLHeader* Slot(int type, int level = 0);

 private:
  std::unique_ptr<TQLHeader>* slotOf(int type, int level);
  void layOut(TQLDocument& doc, TQLHeader& h);
  bool writeSlot(TQLDocument& doc, int type, int level = 0);

  std::unique_ptr<TQLHeader> fixed_[12];
  std::unique_ptr<TQLHeader> groupHeader_[QL_MAX_GROUP_LEVEL + 1];
  std::unique_ptr<TQLHeader> groupFooter_[QL_MAX_GROUP_LEVEL + 1];
  TQLHeader* current_ = nullptr;
};
