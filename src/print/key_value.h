// The two-column key and value tables of the reports, and lists shown in one
// cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "print/table.h"

namespace qx::print {

// A table of key and value rows, never wrapped.
Table keyValueTable();

// The items joined with sep between each two.
std::string joined(const std::vector<std::string>& items, std::string_view sep = ", ");

}  // namespace qx::print
