#pragma once
// The registry residue scan: program associations under
// HKEY_CLASSES_ROOT\Applications whose open command names a program file
// that is gone.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/registry/command_path.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

inline constexpr std::size_t k_max_residue_entries = 100;
inline constexpr const char* k_applications_path = "HKEY_CLASSES_ROOT\\Applications\\";

// The state of one scan: which program paths exist, asked of the file
// system once per exact text.
class RegistryScanner {
 public:
  explicit RegistryScanner(EnvironmentLookup env = {});

  // True when the program path is to be reported: it is missing, outside the
  // Windows system folders and not one of the system's own programs.
  bool is_broken_association_target(const std::string& program_path);

  std::optional<std::string> program_path_of(std::string_view command) const {
    return expand_command_program_path(command, env_);
  }

  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }

 private:
  EnvironmentLookup env_;
  std::unordered_map<std::string, bool> exists_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// The process's own variables, as the scan expands them.
EnvironmentLookup process_environment();

// Where the associations are read; a test names a key of its own. The
// entries' paths always name HKEY_CLASSES_ROOT\Applications.
struct AssociationSource {
  HKEY root = HKEY_CLASSES_ROOT;
  std::wstring subkey = L"Applications";
};

// At most 100 entries, the first found in the registry's order, sorted by
// the bytes of their names. A registry that cannot be read gives none.
RegistryScanResult scan_hkcr_applications(RegistryScanner& scanner, const AssociationSource& source = {});

// Where an association's key can stand: HKCU\Software\Classes and
// HKLM\Software\Classes, merged in HKCR (the user's over the machine's).
enum class ClassesHive { user, machine };

struct ResidueHives {
  std::optional<std::string> refusal;  // no copy of the key is residue
  std::vector<ClassesHive> hives;      // the copies that are, the only ones to delete
};

// The scan's rule again for one entry, read afresh in each hive the delete
// acts on, never in the merged view: a copy is residue only when its own
// open command names a program that is gone. A path outside the
// associations is the backup's to refuse, with the whole request.
ResidueHives residue_hives(RegistryScanner& scanner, const RegistryEntry& entry);

}  // namespace marsolin::registry
