// The shared AWS configuration files: ~/.aws/credentials and ~/.aws/config,
// INI files of named sections with "key = value" lines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "aws/env.h"

namespace qx::aws {

using Profile = std::map<std::string, std::string>;  // keys in lower case

struct ProfileFile {
  std::map<std::string, Profile> sections;

  // The credentials file names a profile by its bare name.
  const Profile* credentialsProfile(std::string_view name) const;
  // The config file names it "profile <name>"; the default profile may also
  // be "[default]".
  const Profile* configProfile(std::string_view name) const;
};

// Lenient, as the SDKs are: full-line comments (# or ;), blank lines and
// lines that are neither a section nor a key are skipped; indented lines under
// a key without a value (nested settings such as "s3 =") are skipped.
ProfileFile parseProfileFile(std::string_view text);

// Reads and parses the file; nothing when it does not exist or cannot be read.
std::optional<ProfileFile> loadProfileFile(const std::string& path);

// AWS_PROFILE, or "default".
std::string profileName(const Env& env);
// AWS_SHARED_CREDENTIALS_FILE, or $HOME/.aws/credentials.
std::optional<std::string> credentialsFilePath(const Env& env);
// AWS_CONFIG_FILE, or $HOME/.aws/config.
std::optional<std::string> configFilePath(const Env& env);

// The selected profile of the config file, or nothing.
std::optional<Profile> loadConfigProfile(const Env& env);

}  // namespace qx::aws
