// The program's one table style:
//
//   +----+-----+----------+
//   |    | ID  |   KIND   |
//   +----+-----+----------+
//   |  0 | w1  | redshift |
//   | 10 | w22 | db2      |
//   +----+-----+----------+
//
// Columns are as wide as their widest cell in visible characters (colour
// sequences take no room). Header cells are centred and upper-cased; body
// cells are left-aligned, except that a cell holding only an uncoloured number
// ("-1,234.5") is right-aligned. A table without header starts with the
// border line. Control characters in cells are shown in caret form (ESC as
// "^["), except the palette's own colour sequences.
#pragma once

#include <string>
#include <vector>

namespace qx::print {

class Table {
 public:
  // Cells wider than kWrapWidth are broken at spaces onto several lines.
  static constexpr int kWrapWidth = 30;

  void setHeader(std::vector<std::string> header) { header_ = std::move(header); }
  void append(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

  // Breaking of long cells at spaces; on by default. A cell wider than
  // kWrapWidth becomes lines at most kWrapWidth wide, or as wide as its
  // longest word.
  void setAutoWrap(bool on) { autoWrap_ = on; }
  // Every body cell left-aligned, numbers included.
  void setAlignLeft() { alignLeft_ = true; }
  // The outer frame; on by default. Without it the outer "|" become blanks,
  // the top and bottom lines are left out, and the line under the header
  // stays, its outer "+" drawn as "-".
  void setBorders(bool on) { borders_ = on; }
  // Upper-casing of the header; on by default.
  void setHeaderAutoFormat(bool on) { headerAutoFormat_ = on; }

  // The drawn table, each line ending with "\n". A table with neither header
  // nor rows is empty text; a header without rows is drawn with its frame.
  std::string render() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
  bool autoWrap_ = true;
  bool alignLeft_ = false;
  bool borders_ = true;
  bool headerAutoFormat_ = true;
};

}  // namespace qx::print
