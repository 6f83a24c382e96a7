#pragma once
// The path a delete really acts on. Every guard judges the canonical form
// (full path, "." and ".." resolved, "/" folded, extended-length prefixes
// handled, 8.3 names expanded where they exist); results keep the caller's text.
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/path_form.h"

namespace marsolin::cleaner {

enum class PathProblem {
  none,
  not_absolute,  // relative, drive-relative, root-relative or a device path
  volume_root,
};

struct CanonicalPath {
  std::string given;      // exactly as the caller sent it
  std::string canonical;  // "C:\Program Files\App\x.dll", no trailing "\" below a root
  std::string lowered;    // canonical, lower-cased with the full Unicode mapping
  std::wstring win32;     // extended-length form for Win32 calls: nothing re-resolves it
  PathProblem problem = PathProblem::none;

  bool usable() const { return problem == PathProblem::none; }
};

CanonicalPath canonical_path(std::string_view given);

// The extended-length form of a canonical text ("\\?\C:\x", "\\?\UNC\s\h\x").
std::wstring extended_form(std::string_view canonical);

// A path from a walk of an extended-length root, as the user knows it.
std::string display_path(std::wstring_view path);

// Read from the profile list of the registry and the known folders.
ProfileLayout read_profile_layout();

}  // namespace marsolin::cleaner
