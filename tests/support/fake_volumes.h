#pragma once
// A drive set made up for a test: any letters, types, space figures and names.
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/volumes.h"

namespace marsolin::test_support {

struct FakeDrive {
  unsigned type = DRIVE_FIXED;
  std::optional<platform::VolumeSpace> space = platform::VolumeSpace{};  // nothing: the query fails
  std::optional<platform::VolumeNames> names = platform::VolumeNames{};  // nothing: unreadable
};

class FakeVolumes final : public platform::VolumeProbe {
 public:
  std::map<char, FakeDrive> drives;
  std::vector<std::wstring> space_asked;  // roots whose space was queried, in order

  std::uint32_t logical_drives() override {
    std::uint32_t mask = 0;
    for (const auto& [letter, d] : drives) mask |= 1u << (letter - 'A');
    return mask;
  }
  unsigned drive_type(const std::wstring& root) override {
    auto d = find(root);
    return d ? d->type : DRIVE_NO_ROOT_DIR;
  }
  Result<platform::VolumeSpace> space(const std::wstring& root) override {
    space_asked.push_back(root);
    auto d = find(root);
    if (!d || !d->space) return err("设备未就绪。 (os error 21)");
    return *d->space;
  }
  std::optional<platform::VolumeNames> names(const std::wstring& root) override {
    auto d = find(root);
    return d ? d->names : std::nullopt;
  }

 private:
  FakeDrive* find(const std::wstring& root) {
    if (root.size() != 3 || root.substr(1) != L":\\") return nullptr;
    auto it = drives.find(static_cast<char>(root[0]));
    return it == drives.end() ? nullptr : &it->second;
  }
};

}  // namespace marsolin::test_support
