#pragma once
// Removing the leftover folders the user chose: permanently, or into the
// recycle bin, where what the bin does not take stays and is named. Only
// direct children of the application-data roots (and loose files below
// them) go, never what the user whitelisted or a folder holding one, never
// a folder with program files in it, and never what the cleaner's judge
// refuses. No path stops the others: each is counted or listed with why.
#include <functional>
#include <string>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "platform/recycle.h"
#include "scanner/leftovers/records.h"

namespace marsolin::scanner::leftovers {

// Where removal may act, taken afresh for each request (the real roots
// unless a test gives its own).
using RootsSource = std::function<std::vector<std::string>()>;

// Where the scan would list a path, by its text as given and by where the
// file system leads (the judge's resolved form), over roots read once.
class ScanPlaces {
 public:
  explicit ScanPlaces(const RootsSource& roots);
  bool would_list(std::string_view given, std::string_view resolved) const;

 private:
  std::vector<std::string> roots_;
  std::vector<std::string> resolved_roots_;
};

LeftoverDeleteResult delete_leftover_paths(const cleaner::CleanerServices& services,
                                           const std::vector<std::string>& paths, const RootsSource& roots = {});

LeftoverDeleteResult recycle_leftover_paths(const cleaner::CleanerServices& services,
                                            const std::vector<std::string>& paths, platform::Recycler& recycler,
                                            const RootsSource& roots = {});

// One refusal per path when the whitelist cannot be read.
std::vector<std::string> whitelist_refusal_messages(const std::vector<std::string>& paths, const std::string& error);

// Up to five .exe/.dll/.sys files down to depth 3 (a link given as the path
// is read through); the refusal text, or nothing.
std::optional<std::string> executable_refusal(const std::filesystem::path& folder);

}  // namespace marsolin::scanner::leftovers
