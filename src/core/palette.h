// Terminal colours as ANSI SGR sequences, switched on or off once per process.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// SGR attribute codes used by the program.
namespace sgr {
inline constexpr std::string_view kBold = "1";
inline constexpr std::string_view kFaint = "2";
inline constexpr std::string_view kUnderline = "4";
inline constexpr std::string_view kRed = "31";
inline constexpr std::string_view kGreen = "32";
inline constexpr std::string_view kYellow = "33";
inline constexpr std::string_view kBlue = "34";
inline constexpr std::string_view kMagenta = "35";
inline constexpr std::string_view kCyan = "36";
}  // namespace sgr

// Palette wraps text in colour sequences when enabled and returns it unchanged
// otherwise. Text is wrapped whole and never interpreted (a "%" stays a "%").
struct Palette {
  bool on = false;

  // paint("1;4", text) -> ESC[1;4m text ESC[0m
  std::string paint(std::string_view codes, std::string_view text) const {
    if (!on) return std::string(text);
    std::string s;
    s.reserve(text.size() + codes.size() + 7);
    s.append("\x1b[").append(codes).append("m").append(text).append("\x1b[0m");
    return s;
  }
  std::string bold(std::string_view t) const { return paint(sgr::kBold, t); }
  std::string faint(std::string_view t) const { return paint(sgr::kFaint, t); }
  std::string underline(std::string_view t) const { return paint(sgr::kUnderline, t); }
  std::string red(std::string_view t) const { return paint(sgr::kRed, t); }
  std::string green(std::string_view t) const { return paint(sgr::kGreen, t); }
  std::string yellow(std::string_view t) const { return paint(sgr::kYellow, t); }
  std::string blue(std::string_view t) const { return paint(sgr::kBlue, t); }
  std::string magenta(std::string_view t) const { return paint(sgr::kMagenta, t); }
  std::string cyan(std::string_view t) const { return paint(sgr::kCyan, t); }
};

}  // namespace qx
