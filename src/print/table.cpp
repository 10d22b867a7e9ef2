#include "print/table.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "print/sanitize.h"
#include "print/text_width.h"

namespace qx::print {
namespace {

using Lines = std::vector<std::string>;

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Breaks a paragraph into lines of at most `limit` columns at its spaces,
// choosing the breaks that keep the lines most even (the sum of the squared
// room left on every line but the last is least). A word wider than the
// limit raises the limit to its width, so no word is ever cut.
Lines wrapParagraph(std::string_view para, int limit) {
  const auto words = split(para, ' ');
  const size_t n = words.size();
  std::vector<int64_t> prefix(n + 1, 0);  // prefix[k]: width of words[0..k)
  for (size_t k = 0; k < n; ++k) {
    const int w = visibleWidth(words[k]);
    limit = std::max(limit, w);
    prefix[k + 1] = prefix[k] + w;
  }
  // Width of words i..j joined by single spaces.
  auto span = [&](size_t i, size_t j) { return prefix[j + 1] - prefix[i] + static_cast<int64_t>(j - i); };

  constexpr int64_t kOverlongPenalty = 100'000;
  std::vector<int64_t> cost(n, INT64_MAX);
  std::vector<size_t> next(n, n);  // first word of the line after the one starting at i
  for (size_t i = n; i-- > 0;) {
    if (span(i, n - 1) <= limit) {
      cost[i] = 0;
      next[i] = n;
      continue;
    }
    for (size_t j = i + 1; j < n; ++j) {
      const int64_t width = span(i, j - 1);
      const int64_t room = limit - width;
      int64_t c = room * room + cost[j];
      if (width > limit) c += kOverlongPenalty;
      if (c < cost[i]) {
        cost[i] = c;
        next[i] = j;
      }
    }
  }

  Lines lines;
  for (size_t i = 0; i < n; i = next[i]) {
    std::string line;
    for (size_t k = i; k < next[i]; ++k) {
      if (k > i) line += ' ';
      line.append(words[k]);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The lines a cell is drawn on: its own line breaks, then, with wrapping on,
// the breaks that keep each line within the wrap width.
Lines cellLines(std::string_view cell, bool wrap, int wrapWidth) {
  const auto paragraphs = split(cell, '\n');
  Lines lines;
  if (!wrap) {
    for (auto p : paragraphs) lines.emplace_back(p);
    return lines;
  }
  int widest = 0;
  for (auto p : paragraphs) widest = std::max(widest, visibleWidth(p));
  if (widest <= wrapWidth) {  // every paragraph fits on its line as it is
    for (auto p : paragraphs) lines.emplace_back(p);
    return lines;
  }
  const int limit = wrapWidth;
  for (auto p : paragraphs) {
    for (auto& l : wrapParagraph(p, limit)) lines.push_back(std::move(l));
  }
  return lines;
}

// An optional minus, digits (either plain or grouped in threes by ","), an
// optional decimal part. Surrounding blanks are allowed; escape sequences are
// not, so a coloured number does not count.
bool isPlainNumber(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && s[i] == '-') ++i;
  const size_t start = i;
  while (i < n && digit(s[i])) ++i;
  const size_t lead = i - start;
  if (lead == 0) return false;
  if (i < n && s[i] == ',') {
    if (lead > 3) return false;
    while (i < n && s[i] == ',') {
      if (i + 4 > n || !digit(s[i + 1]) || !digit(s[i + 2]) || !digit(s[i + 3])) return false;
      i += 4;
    }
  }
  if (i < n && s[i] == '.') {
    ++i;
    const size_t frac = i;
    while (i < n && digit(s[i])) ++i;
    if (i == frac) return false;
  }
  return i == n;
}

enum class Align { Left, Right, Center };

void pad(std::string& out, std::string_view text, int width, Align align) {
  const int gap = std::max(0, width - visibleWidth(text));
  int left = 0;
  if (align == Align::Right) left = gap;
  // An odd space goes to the right of a centred text.
  if (align == Align::Center) left = gap / 2;
  out.append(static_cast<size_t>(left), ' ');
  out.append(text);
  out.append(static_cast<size_t>(gap - left), ' ');
}

}  // namespace

std::string Table::render() const {
  size_t columns = header_.size();
  for (const auto& row : rows_) columns = std::max(columns, row.size());
  if (columns == 0 || (header_.empty() && rows_.empty())) return "";

  // Every cell as its drawn lines; short rows get empty cells.
  auto toLines = [&](const std::vector<std::string>& row, bool isHeader) {
    std::vector<Lines> cells(columns);
    for (size_t c = 0; c < columns; ++c) {
      // Cells carry outside values (names, IDs, service errors): controls in
      // them are shown in caret form, our own colours are kept.
      std::string text = c < row.size() ? caretKeepColours(row[c]) : std::string();
      if (isHeader && headerAutoFormat_) text = upperVisible(text);
      cells[c] = cellLines(text, autoWrap_, kWrapWidth);
    }
    return cells;
  };
  const bool hasHeader = !header_.empty();
  std::vector<Lines> header;
  if (hasHeader) header = toLines(header_, true);
  std::vector<std::vector<Lines>> body;
  body.reserve(rows_.size());
  for (const auto& row : rows_) body.push_back(toLines(row, false));

  std::vector<int> widths(columns, 0);
  auto measure = [&](const std::vector<Lines>& cells) {
    for (size_t c = 0; c < columns; ++c) {
      for (const auto& line : cells[c]) widths[c] = std::max(widths[c], visibleWidth(line));
    }
  };
  if (hasHeader) measure(header);
  for (const auto& cells : body) measure(cells);

  std::string out;
  // Without the frame the outer characters are replaced, not removed, so a
  // borderless table lines up the same way a framed one does.
  const char edge = borders_ ? '|' : ' ';
  auto rule = [&] {
    out += borders_ ? '+' : '-';
    for (size_t c = 0; c < columns; ++c) {
      out.append(static_cast<size_t>(widths[c]) + 2, '-');
      out += (c + 1 < columns || borders_) ? '+' : '-';
    }
    out += '\n';
  };
  auto drawRow = [&](const std::vector<Lines>& cells, bool isHeader) {
    size_t height = 0;
    for (const auto& cell : cells) height = std::max(height, cell.size());
    for (size_t line = 0; line < height; ++line) {
      out += edge;
      for (size_t c = 0; c < columns; ++c) {
        const std::string_view text = line < cells[c].size() ? std::string_view(cells[c][line]) : "";
        Align align = Align::Left;
        if (isHeader) {
          align = Align::Center;
        } else if (!alignLeft_ && isPlainNumber(text)) {
          align = Align::Right;
        }
        out += ' ';
        pad(out, text, widths[c], align);
        out += ' ';
        out += c + 1 < columns ? '|' : edge;
      }
      out += '\n';
    }
  };

  if (borders_) rule();
  if (hasHeader) {
    drawRow(header, true);
    rule();
  }
  for (const auto& cells : body) drawRow(cells, false);
  // Without rows, the line under the header already closes the table.
  if (borders_ && !body.empty()) rule();
  return out;
}

}  // namespace qx::print
