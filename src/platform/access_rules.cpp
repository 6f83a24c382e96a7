#include "platform/access_rules.h"

namespace marsolin::platform {
namespace {

constexpr std::uint8_t k_inherit_only = 0x8;
constexpr std::uint32_t k_add_file = 0x2;  // FILE_WRITE_DATA on a file
constexpr std::uint32_t k_delete_child = 0x40;
constexpr std::uint32_t k_delete = 0x10000;
constexpr std::uint32_t k_write_dac = 0x40000;
constexpr std::uint32_t k_write_owner = 0x80000;
constexpr std::uint32_t k_maximum_allowed = 0x2000000;
constexpr std::uint32_t k_generic_all = 0x10000000;
constexpr std::uint32_t k_generic_write = 0x40000000;
constexpr std::uint32_t k_writes = k_add_file | k_delete_child | k_delete | k_write_dac | k_write_owner |
                                   k_maximum_allowed | k_generic_all | k_generic_write;

constexpr const char* k_owner_rights = "S-1-3-4";

}  // namespace

bool is_administrative_sid(const std::string& sid) {
  return sid == "S-1-5-18" || sid == "S-1-5-32-544" ||
         sid == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

bool non_admin_can_write(const ObjectSecurity& security) {
  if (!security.readable || !security.has_access_list) return true;
  if (!is_administrative_sid(security.owner)) return true;
  for (const auto& e : security.entries) {
    if (!e.allow || (e.flags & k_inherit_only) || !(e.mask & k_writes)) continue;
    // OWNER RIGHTS stands for the owner, an administrator here.
    if (e.sid == k_owner_rights) continue;
    if (!is_administrative_sid(e.sid)) return true;
  }
  return false;
}

}  // namespace marsolin::platform
