/*
 * Stores the text as a vector of lines and carries markers through edits. Incoming text goes
 * through one splitter that yields at least one piece, so the line list is never empty and
 * clamping always has a line to land on. The marker on each line is the real record, while the id
 * map is a cache: edits that shift lines only flag it stale, and the next marker lookup or
 * assignment rebuilds it. Apart from the validity and clamping helpers, positions are used as
 * given, so callers check them first.
 */
#include "ide/editctl/EditorBuffer.h"

namespace editctl {

// A '\r' without a '\n' after it stays in the line as an ordinary character. Text ending in a
// break yields a final empty piece: "a\r\n" gives "a" and "".
std::vector<std::string> EditorBuffer::split(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      pieces.emplace_back();
    } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      pieces.emplace_back();
      ++i;
    } else {
      pieces.back() += text[i];
    }
  }
  return pieces;
}

void EditorBuffer::Load(const std::string& text) {
  std::vector<std::string> pieces = split(text);
  lines_.clear();
  lines_.reserve(pieces.size());
  for (std::string& p : pieces) lines_.push_back(LINE_T{std::move(p), 0});
  markerLines_.clear();
  markersIndexed_ = true;
}

std::string EditorBuffer::Text() const {
  size_t size = lines_.size();
  for (const LINE_T& l : lines_) size += l.text.size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += '\n';
    out += lines_[i].text;
  }
  return out;
}

std::string EditorBuffer::TextOf(EditorPos from, EditorPos to) const {
  if (from.line == to.line) return Line(from.line).substr(size_t(from.column), size_t(to.column - from.column));
  std::string out = Line(from.line).substr(size_t(from.column));
  for (int32_t l = from.line + 1; l < to.line; ++l) {
    out += '\n';
    out += Line(l);
  }
  out += '\n';
  out += Line(to.line).substr(0, size_t(to.column));
  return out;
}

bool EditorBuffer::Valid(EditorPos p) const {
  return p.line >= 0 && p.line < LineCount() && p.column >= 0 && size_t(p.column) <= Line(p.line).size();
}

int32_t EditorBuffer::ClampLine(int32_t line) const {
  return line < 0 ? 0 : line >= LineCount() ? LineCount() - 1 : line;
}

EditorPos EditorBuffer::Clamp(EditorPos p) const {
  p.line = ClampLine(p.line);
  int32_t length = int32_t(Line(p.line).size());
  p.column = p.column < 0 ? 0 : p.column > length ? length : p.column;
  return p;
}

// Replacing (0,1)-(1,2) in "abc", "def" with "X\nY" keeps head "a" and tail "f", giving "aX", "Yf"
// and the end (1,1).
EditorPos EditorBuffer::Replace(EditorPos from, EditorPos to, const std::string& text) {
  std::vector<std::string> pieces = split(text);
  const LINE_T& first = lines_[size_t(from.line)];
  const LINE_T& last = lines_[size_t(to.line)];
  // Copied out now, because first and last refer to lines that are overwritten or erased below.
  int32_t marker = from.line == to.line || from.column > 0 ? first.marker : last.marker;
  std::string head = first.text.substr(0, size_t(from.column));
  std::string tail = last.text.substr(size_t(to.column));

  const size_t k = pieces.size() - 1;
  EditorPos end{from.line + int32_t(k), int32_t((k == 0 ? head.size() : 0) + pieces[k].size())};
  std::vector<LINE_T> fresh(pieces.size());
  for (size_t i = 0; i <= k; ++i) fresh[i].text = std::move(pieces[i]);
  fresh[0].text.insert(0, head);
  fresh[k].text += tail;
  (from.column == 0 && k > 0 ? fresh[k] : fresh[0]).marker = marker;

  auto at = lines_.begin() + from.line;
  // With an equal line count the new lines overwrite the old in place, and no later line has to
  // shift.
  if (fresh.size() == size_t(to.line - from.line + 1)) {
    std::move(fresh.begin(), fresh.end(), at);
  } else {
    at = lines_.erase(at, lines_.begin() + to.line + 1);
    lines_.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  }
  markersIndexed_ = false;
  return end;
}

void EditorBuffer::InsertLine(int32_t line, const std::string& text) {
  lines_.insert(lines_.begin() + line, LINE_T{text, 0});
  markersIndexed_ = false;
}

// A position equal to `from` stays put, even for a pure insertion there. With from (2,4), to (3,1)
// and end (2,9), (3,5) becomes (2,13) and (6,2) becomes (5,2).
EditorPos EditorBuffer::Moved(EditorPos p, EditorPos from, EditorPos to, EditorPos end) {
  if (!(from < p)) return p;
  if (p < to) return from;
  if (p.line == to.line) return EditorPos{end.line, end.column + (p.column - to.column)};
  return EditorPos{p.line + (end.line - to.line), p.column};
}

void EditorBuffer::indexMarkers() const {
  if (markersIndexed_) return;
  markerLines_.clear();
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].marker) markerLines_[lines_[i].marker] = int32_t(i);
  markersIndexed_ = true;
}

bool EditorBuffer::SetMarker(int32_t line, int32_t id) {
  if (id < 0) return false;
  // The map must be current here, since the line it gives for the id is the one that loses its
  // marker; this keeps an id on one line at most.
  indexMarkers();
  LINE_T& target = lines_[size_t(line)];
  if (target.marker) markerLines_.erase(target.marker);
  if (id) {
    auto other = markerLines_.find(id);
    if (other != markerLines_.end()) lines_[size_t(other->second)].marker = 0;
    markerLines_[id] = line;
  }
  target.marker = id;
  return true;
}

int32_t EditorBuffer::FindMarker(int32_t id) const {
  if (id <= 0) return -1;
  indexMarkers();
  auto it = markerLines_.find(id);
  return it == markerLines_.end() ? -1 : it->second;
}

void EditorBuffer::ClearMarkers() {
  for (LINE_T& l : lines_) l.marker = 0;
  markerLines_.clear();
  markersIndexed_ = true;
}

}  // namespace editctl
