// The editor's text: lines of code page 1252 text, at least one, and the
// marker id each line may carry. "\r\n" and "\n" in loaded or inserted text
// are one line break each. Markers move with their lines as lines are
// inserted and removed; a line whose text is removed takes its marker along.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace editctl {

struct EditorPos {
  int32_t line = 0;
  int32_t column = 0;
  friend bool operator==(const EditorPos&, const EditorPos&) = default;
  friend bool operator<(const EditorPos& a, const EditorPos& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  }
};

class EditorBuffer {
 public:
  EditorBuffer() : lines_(1) {}

  // Replaces the whole text; every marker goes.
  void Load(const std::string& text);
  int32_t LineCount() const { return int32_t(lines_.size()); }
  const std::string& Line(int32_t line) const { return lines_[size_t(line)].text; }
  // The whole text, lines joined by "\n".
  std::string Text() const;
  // The text between two valid positions (from <= to), "\n" between lines.
  std::string TextOf(EditorPos from, EditorPos to) const;

  // Within the buffer: line 0..count-1, column 0..the line's length.
  bool Valid(EditorPos p) const;
  int32_t ClampLine(int32_t line) const;
  EditorPos Clamp(EditorPos p) const;

  // Replaces [from, to) (valid, from <= to) by the text. The joined line
  // keeps the marker of the line whose start survives: the first line's
  // when the range starts after its first column, else the last line's;
  // markers of the lines in between go. When the text breaks the line, the
  // marker stays on the first piece, or on the last one when the range began
  // at column 0. Answers the end of the inserted text.
  EditorPos Replace(EditorPos from, EditorPos to, const std::string& text);
  // A new line at index `line` (0..count); the lines from there move down.
  void InsertLine(int32_t line, const std::string& text);
  // Where a position stands after Replace(from, to) ended the new text at
  // `end`: before the range unchanged, inside it at `from`, after it moved.
  static EditorPos Moved(EditorPos p, EditorPos from, EditorPos to, EditorPos end);

  int32_t Marker(int32_t line) const { return lines_[size_t(line)].marker; }
  // Gives the valid line the id (0: takes its marker away); the id leaves
  // any other line. Ids below 0 are not for lines (false).
  bool SetMarker(int32_t line, int32_t id);
  int32_t FindMarker(int32_t id) const;  // -1 when no line carries it
  void ClearMarkers();

 private:
  struct LINE_T {
    std::string text;
    int32_t marker = 0;
  };
  static std::vector<std::string> split(const std::string& text);
  void indexMarkers() const;

  std::vector<LINE_T> lines_;
  // id -> line, rebuilt on the first search after lines moved.
  mutable std::unordered_map<int32_t, int32_t> markerLines_;
  mutable bool markersIndexed_ = true;
};

}  // namespace editctl
