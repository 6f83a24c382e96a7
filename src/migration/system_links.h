#pragma once
// The links Windows itself keeps in a profile's Documents for older programs
// ("My Music" leading to the profile's Music, "My Pictures", "My Videos"):
// junctions, hidden and system, with listing denied to everyone. A move
// carries these as links; any other link inside a folder still stops it.
#include <filesystem>
#include <string>
#include <vector>

#include "cleaner/path_form.h"
#include "platform/junctions.h"

namespace marsolin::migration {

struct SystemLink {
  std::wstring name;          // the entry's name, directly in the folder
  std::wstring target;        // where it leads, as the junction says
  platform::LinkFacts facts;  // its own attributes and permissions
};

// The links directly in `tree` that are the system's own for a folder whose
// place is `home`: `home` is a profile's Documents, and each link bears one
// of the names above, leads to that profile's folder of the name and is
// hidden and system. Whatever cannot be read is not one.
std::vector<SystemLink> system_links_in(const std::filesystem::path& tree, const std::string& home,
                                        const cleaner::ProfileLayout& profiles, platform::DirectoryLinks& links);

// The same link still at `at`: a junction with that target and those facts.
bool is_same_system_link(const std::filesystem::path& at, const SystemLink& link, platform::DirectoryLinks& links);

}  // namespace marsolin::migration
