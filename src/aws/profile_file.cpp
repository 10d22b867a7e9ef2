/*
 * Reads the shared INI-style files into a map of sections, each a map of lower-cased keys to
 * trimmed values, and finds the selected profile in it. Paths come from an environment override or
 * $HOME/.aws, and the profile name comes from AWS_PROFILE or "default". loadProfileFile reads the
 * whole file before parseProfileFile walks it line by line. loadConfigProfile chains path, load
 * and lookup, and returns a copy because the parsed file is local.
 */
#include "aws/profile_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "core/strings.h"

namespace qx::aws {
namespace {

// The cast to unsigned char matters because std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Without a non-empty HOME there is no path. The slash is added only when missing, so "/root/" and
// "/root" both give "/root/.aws/<name>".
std::optional<std::string> homeFile(const Env& env, std::string_view name) {
  auto home = lookupNonEmpty(env, "HOME");
  if (!home) return std::nullopt;
  std::string path = *home;
  if (!path.ends_with('/')) path += '/';
  path += ".aws/";
  path += name;
  return path;
}

}  // namespace

const Profile* ProfileFile::credentialsProfile(std::string_view name) const {
  auto it = sections.find(std::string(name));
  return it == sections.end() ? nullptr : &it->second;
}

// "[profile default]" wins over a bare "[default]" when both exist. A bare section is found only
// for "default".
const Profile* ProfileFile::configProfile(std::string_view name) const {
  auto it = sections.find("profile " + std::string(name));
  if (it != sections.end()) return &it->second;
  if (name == "default") {
    it = sections.find("default");
    if (it != sections.end()) return &it->second;
  }
  return nullptr;
}

// current stays null until the first well-formed header, so keys above any header are dropped.
ProfileFile parseProfileFile(std::string_view text) {
  ProfileFile file;
  Profile* current = nullptr;
  bool nested = false;  // inside the indented block of a key without a value
  while (!text.empty()) {
    auto eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    // A last line without '\n' is still read, because substr takes the rest and the loop then
    // ends.
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);

    // Indentation is judged on the raw line, before trimming removes it.
    bool indented = !raw.empty() && (raw.front() == ' ' || raw.front() == '\t');
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // An indented line is ordinary unless it follows a key with an empty value. Any other kept
    // line ends the nested block.
    if (indented && nested) continue;
    nested = false;

    if (line.front() == '[') {
      auto close = line.find(']');
      if (close == std::string_view::npos) {
        current = nullptr;  // a broken header: ignore its keys rather than mix them into another section
        continue;
      }
      // "[profile  x]" and "[profile x]" name the same profile.
      std::string name(trim(line.substr(1, close - 1)));
      // "[profile   dev ]" becomes "profile dev", while "[profiledev]" is left alone because the
      // eighth character is not a space.
      if (name.starts_with("profile") && name.size() > 7 && std::isspace(static_cast<unsigned char>(name[7])))
        name = "profile " + std::string(trim(std::string_view(name).substr(8)));
      // operator[] creates the section, so a repeated header reopens it and later keys overwrite
      // earlier ones.
      current = &file.sections[name];
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string_view::npos || !current) continue;
    std::string key = lowerAscii(trim(line.substr(0, eq)));
    std::string_view value = trim(line.substr(eq + 1));
    if (key.empty()) continue;
    // The key is still stored, with an empty value.
    if (value.empty()) nested = true;
    (*current)[key] = std::string(value);
  }
  return file;
}

std::optional<ProfileFile> loadProfileFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // A missing file fails at the open; bad() catches a read error after opening.
  if (in.bad()) return std::nullopt;
  return parseProfileFile(text.str());
}

std::string profileName(const Env& env) {
  return lookupNonEmpty(env, "AWS_PROFILE").value_or("default");
}

std::optional<std::string> credentialsFilePath(const Env& env) {
  if (auto p = lookupNonEmpty(env, "AWS_SHARED_CREDENTIALS_FILE")) return p;
  return homeFile(env, "credentials");
}

std::optional<std::string> configFilePath(const Env& env) {
  if (auto p = lookupNonEmpty(env, "AWS_CONFIG_FILE")) return p;
  return homeFile(env, "config");
}

std::optional<Profile> loadConfigProfile(const Env& env) {
  auto path = configFilePath(env);
  if (!path) return std::nullopt;
  auto file = loadProfileFile(*path);
  if (!file) return std::nullopt;
  const Profile* p = file->configProfile(profileName(env));
  if (!p) return std::nullopt;
  return *p;
}

}  // namespace qx::aws
