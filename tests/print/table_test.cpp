// The table writer draws every report table; these drawings are the style
// operators read, character for character.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "print/table.h"

namespace qx::print {
namespace {

// Drops the line break that follows R"( so drawings line up in the source.
std::string drawing(const char* text) { return std::string(text + 1); }

TEST(Table, DefaultStyle) {
  Table t;
  t.setHeader({"", "ID", "Kind"});
  t.append({"0", "w1", "redshift"});
  t.append({"10", "w22", "db2"});
  EXPECT_EQ(t.render(), drawing(R"(
+----+-----+----------+
|    | ID  |   KIND   |
+----+-----+----------+
|  0 | w1  | redshift |
| 10 | w22 | db2      |
+----+-----+----------+
)"));
}

TEST(Table, KeyAndValueWithoutHeaderAllLeft) {
  Table t;
  t.setAlignLeft();
  t.append({"Name", "acme"});
  t.append({"ID", "w1"});
  t.append({"Count", "15"});
  EXPECT_EQ(t.render(), drawing(R"(
+-------+------+
| Name  | acme |
| ID    | w1   |
| Count | 15   |
+-------+------+
)"));
}

TEST(Table, AlignsOnlyUncolouredNumbersRightAndMeasuresVisibleText) {
  // A coloured number is measured by its digits but, not being a plain
  // number, stays left; ✔ and ✕ take one column each.
  Table t;
  t.setHeader({"Name", "Count", "Ok"});
  t.append({"a", "-1,234.5", "✔"});
  t.append({"bb", "7", "✕"});
  t.append({"c", "\x1b[32m42\x1b[0m", ""});
  t.append({"d", "1,234,567", "\x1b[31m✕\x1b[0m"});
  t.append({"e", "12,34"});  // badly grouped: text; short row: empty cell
  t.append({"f", "1234,567"});
  t.append({"g", "1."});
  t.append({"h", "-"});
  t.append({"i", "0.25"});
  EXPECT_EQ(t.render(), drawing(R"(
+------+-----------+----+
| NAME |   COUNT   | OK |
+------+-----------+----+
| a    |  -1,234.5 | ✔  |
| bb   |         7 | ✕  |
| c    | )" "\x1b[32m42\x1b[0m" R"(        |    |
| d    | 1,234,567 | )" "\x1b[31m✕\x1b[0m" R"(  |
| e    | 12,34     |    |
| f    | 1234,567  |    |
| g    | 1.        |    |
| h    | -         |    |
| i    |      0.25 |    |
+------+-----------+----+
)"));
}

// Service text in a cell cannot clear the screen or set the window title:
// controls show in caret form and take the room they are drawn in; the
// table's own colours stay.
TEST(Table, CellsShowControlsInCaretForm) {
  Table t;
  t.setHeader({"Name", "Kind"});
  t.append({"evil\x1b]0;title\x07\x1b[2J", "\x1b[31mredshift\x1b[0m"});
  EXPECT_EQ(t.render(), "+-----------------------+----------+\n"
                        "|         NAME          |   KIND   |\n"
                        "+-----------------------+----------+\n"
                        "| evil^[]0;title^G^[[2J | \x1b[31mredshift\x1b[0m |\n"
                        "+-----------------------+----------+\n");
}

TEST(Table, WrapsLongCellsAtSpaces) {
  // Lines stay within 30 columns; a word longer than that stays whole and
  // widens the column; the other cells of a row are blank on its extra lines.
  auto fill = [](Table& t) {
    t.setHeader({"Property", "Value"});
    t.append({"description", "the quick brown fox jumps over the lazy dog again"});
    t.append({"link", "see https://example.com/path/to/thing/x now"});
    t.append({"id", "42"});
  };
  Table wrapped;
  fill(wrapped);
  EXPECT_EQ(wrapped.render(), drawing(R"(
+-------------+-------------------------------------+
|  PROPERTY   |                VALUE                |
+-------------+-------------------------------------+
| description | the quick brown fox jumps over      |
|             | the lazy dog again                  |
| link        | see                                 |
|             | https://example.com/path/to/thing/x |
|             | now                                 |
| id          |                                  42 |
+-------------+-------------------------------------+
)"));

  Table single;
  fill(single);
  single.setAutoWrap(false);
  EXPECT_EQ(single.render(), drawing(R"(
+-------------+---------------------------------------------------+
|  PROPERTY   |                       VALUE                       |
+-------------+---------------------------------------------------+
| description | the quick brown fox jumps over the lazy dog again |
| link        | see https://example.com/path/to/thing/x now       |
| id          |                                                42 |
+-------------+---------------------------------------------------+
)"));
}

TEST(Table, CellLineBreaksDrawSeveralLines) {
  Table t;
  t.setAutoWrap(false);
  t.setHeader({"Phase", "Tasks"});
  t.append({"scan", "scanner-1\nscanner-2"});
  t.append({"load", "loader"});
  EXPECT_EQ(t.render(), drawing(R"(
+-------+-----------+
| PHASE |   TASKS   |
+-------+-----------+
| scan  | scanner-1 |
|       | scanner-2 |
| load  | loader    |
+-------+-----------+
)"));
}

TEST(Table, WithoutBorders) {
  // The outer "|" turn into blanks and the outer "+" of the header line into
  // "-", so lines end in blanks (spelled out here, not as raw text).
  Table props;
  props.setBorders(false);
  props.setHeaderAutoFormat(false);
  props.setHeader({"Property", "Enabled", "Type"});
  props.append({"id", "enabled", "string"});
  props.append({"amount", "disabled", "number"});
  EXPECT_EQ(props.render(),
            "  Property | Enabled  |  Type   \n"
            "-----------+----------+---------\n"
            "  id       | enabled  | string  \n"
            "  amount   | disabled | number  \n");

  Table header;
  header.setBorders(false);
  header.setAlignLeft();
  header.append({"Project ID", "p1"});
  header.append({"Properties", "1,500"});
  EXPECT_EQ(header.render(),
            "  Project ID | p1     \n"
            "  Properties | 1,500  \n");
}

TEST(Table, EmptyTables) {
  Table headerOnly;
  headerOnly.setHeader({"ID", "Kind"});
  EXPECT_EQ(headerOnly.render(), drawing(R"(
+----+------+
| ID | KIND |
+----+------+
)"));

  EXPECT_EQ(Table().render(), "");
}

}  // namespace
}  // namespace qx::print
