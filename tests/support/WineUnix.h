// The Linux side of the machine under Wine, for tests that plant what only
// it can make: symbolic links (which Wine follows as Windows follows
// junctions, without showing them as reparse points) and files of another
// owner.
#pragma once

#include <string>

namespace testsupport {

// The Linux path of a Windows path; empty when not under Wine.
std::string UnixPath(const std::wstring& windowsPath);

// Runs `script` with /bin/sh and waits until it has run (at most 30 s);
// false when not under Wine or when it did not finish.
bool RunUnix(const std::string& script);

// A symbolic link at `link` to `target` (both Windows paths; the target
// need not exist).
bool PlantLink(const std::wstring& link, const std::wstring& target);

// Removes what is at `path` without following it, as rm -rf does.
bool RemoveUnix(const std::wstring& path);

}  // namespace testsupport
