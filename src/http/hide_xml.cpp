/*
 * Copies XML text tag by tag. After each opening tag whose local name (any namespace prefix
 * dropped) secretName accepts, the text up to the next '<' becomes "<hidden>" and goes into found
 * when at least kMinSecret long. Closing, '?', '!' and self-closing tags pass unchanged, and so
 * does text with no complete tag.
 */
#include "http/hide.h"
#include "http/trace.h"

namespace qx::http::detail {

std::string hideXml(std::string_view s, std::vector<std::string>& found) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t lt = s.find('<', i);
    const size_t gt = lt == std::string_view::npos ? lt : s.find('>', lt);
    if (gt == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, gt + 1 - i));
    i = gt + 1;
    std::string_view tag = s.substr(lt + 1, gt - lt - 1);
    if (tag.empty() || tag.front() == '/' || tag.front() == '?' || tag.front() == '!' || tag.back() == '/') continue;
    tag = tag.substr(0, tag.find_first_of(" \t\r\n"));
    if (const size_t colon = tag.find(':'); colon != std::string_view::npos) tag = tag.substr(colon + 1);
    if (!secretName(tag)) continue;
    size_t end = s.find('<', i);
    if (end == std::string_view::npos) end = s.size();
    if (end - i >= kMinSecret) found.emplace_back(s.substr(i, end - i));
    out += kHidden;
    i = end;
  }
  return out;
}

}  // namespace qx::http::detail
