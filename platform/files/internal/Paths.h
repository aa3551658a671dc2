// Helpers shared by the files family's sources.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::files::internal {

// $TMPDIR (absolute) or /tmp, without a trailing slash.
std::string TempDirectory();

// The Linux folder for a CSIDL value without flags, or nullopt.
std::optional<std::string> SpecialFolder(int folder);

// An environment variable by name ignoring case, or one the layer supplies.
std::optional<std::u16string> LookupVariable(std::u16string_view name);

// The absolute, normalised form of a path, with '\' separators.
std::u16string FullPath(std::u16string_view name);

}  // namespace platform::files::internal
