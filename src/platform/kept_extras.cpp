#include "platform/kept_extras.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "core/strfmt.h"
#include "platform/content_digest.h"
#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/handle.h"
#include "platform/kept_facts.h"
#include "platform/links.h"
#include "platform/long_path.h"
#include "platform/relative_open.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "platform/user_sid.h"

namespace marsolin::platform {
namespace {

std::wstring stream_path(const std::filesystem::path& path, const std::wstring& name) {
  return long_path_of(path) + L":" + name;
}

// What FindFirstStreamW calls ":name:$DATA"; none for the main stream.
std::optional<std::wstring> stream_name(const wchar_t* listed) {
  std::wstring_view text(listed);
  constexpr std::wstring_view k_data = L":$DATA";
  if (!text.starts_with(L':') || !text.ends_with(k_data)) return std::nullopt;
  text.remove_prefix(1);
  text.remove_suffix(k_data.size());
  if (text.empty()) return std::nullopt;
  return std::wstring(text);
}

struct ListedStream {
  std::wstring name;
  std::uint64_t size = 0;
};

Result<std::vector<ListedStream>> list_streams(const std::filesystem::path& path) {
  WIN32_FIND_STREAM_DATA data{};
  HANDLE find = ::FindFirstStreamW(long_path_of(path).c_str(), FindStreamInfoStandard, &data, 0);
  std::vector<ListedStream> out;
  if (find == INVALID_HANDLE_VALUE) {
    // No stream at all (a folder without named streams).
    if (::GetLastError() == ERROR_HANDLE_EOF) return out;
    return err(last_error_text());
  }
  DWORD failure = 0;
  for (;;) {
    if (auto name = stream_name(data.cStreamName)) {
      out.push_back({std::move(*name), static_cast<std::uint64_t>(data.StreamSize.QuadPart)});
    }
    if (!::FindNextStreamW(find, &data)) {
      failure = ::GetLastError();
      break;
    }
  }
  ::FindClose(find);
  if (failure != ERROR_HANDLE_EOF) return err(os_error_text(failure));
  std::sort(out.begin(), out.end(), [](const ListedStream& a, const ListedStream& b) { return a.name < b.name; });
  return out;
}

// Reads one stream to its end, writing it to `to` when given; its size and digest.
Result<NamedStream> pass_stream(const std::filesystem::path& path, const std::wstring& name, HANDLE to) {
  unique_handle from(::CreateFileW(stream_path(path, name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!from) return err(last_error_text());
  // Compared only with another taken here: the kind of a move's data digests.
  auto digest = ContentHasher::start(DigestKind::blake3);
  if (!digest) return err(digest.error());
  std::vector<std::uint8_t>& buffer = copy_chunk();
  NamedStream out{name, 0, {}};
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return err(last_error_text());
    }
    if (got == 0) break;
    if (auto added = digest->update(std::span(buffer.data(), got)); !added) return err(added.error());
    if (to != nullptr) {
      DWORD put = 0;
      if (!::WriteFile(to, buffer.data(), got, &put, nullptr) || put != got) return err(last_error_text());
    }
    out.size += got;
  }
  auto done = digest->finish();
  if (!done) return err(done.error());
  out.digest = to_hex(*done);
  return out;
}

}  // namespace

Result<std::vector<std::wstring>> named_stream_names(const std::filesystem::path& path) {
  auto listed = list_streams(path);
  if (!listed) return err(listed.error());
  std::vector<std::wstring> out;
  for (auto& s : *listed) out.push_back(std::move(s.name));
  return out;
}

Result<NamedStreams> read_named_streams(const std::filesystem::path& path) {
  auto listed = list_streams(path);
  if (!listed) return err(listed.error());
  NamedStreams out;
  for (const auto& s : *listed) {
    auto read = pass_stream(path, s.name, nullptr);
    if (!read) return err(strfmt("数据流 {}：{}", to_utf8(s.name), read.error()));
    out.push_back(std::move(*read));
  }
  return out;
}

namespace {

// Each named stream of `from` written through what `open_stream` opens for
// it, and what was copied, by name.
template <typename Open>
Result<NamedStreams> copy_streams_with(const std::filesystem::path& from, Open open_stream) {
  auto listed = list_streams(from);
  if (!listed) return err(listed.error());
  NamedStreams out;
  for (const auto& s : *listed) {
    unique_handle dest = open_stream(s.name);
    if (!dest) return err(strfmt("数据流 {}：{}", to_utf8(s.name), last_error_text()));
    auto copied = pass_stream(from, s.name, dest.get());
    if (copied && !::SetEndOfFile(dest.get())) copied = err(last_error_text());
    if (!copied) return err(strfmt("数据流 {}：{}", to_utf8(s.name), copied.error()));
    out.push_back(std::move(*copied));
  }
  return out;
}

}  // namespace

Result<NamedStreams> copy_named_streams(const std::filesystem::path& from, const std::filesystem::path& to) {
  return copy_streams_with(from, [&](const std::wstring& name) {
    // Not CREATE_ALWAYS: that refuses a hidden or system file's stream.
    return unique_handle(::CreateFileW(stream_path(to, name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  });
}

Result<NamedStreams> copy_named_streams_into(const std::filesystem::path& from, HANDLE to) {
  return copy_streams_with(from, [&](const std::wstring& name) {
    // A name starting with ':' relative to an open file is one of its streams.
    DWORD code = 0;
    unique_handle h = open_relative(to, L":" + name, FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_NON_DIRECTORY_FILE, code, 0, FILE_OPEN_IF);
    if (!h) ::SetLastError(code);
    return h;
  });
}

namespace {

struct ReadSecurity {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  unique_local descriptor;
  bool is_protected = false;
};

Result<ReadSecurity> protection_of(ReadSecurity out) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(out.descriptor.get(), &control, &revision)) return err(last_error_text());
  out.is_protected = (control & SE_DACL_PROTECTED) != 0;
  return out;
}

Result<ReadSecurity> read_security(const std::filesystem::path& path) {
  std::wstring at = long_path_of(path);
  ReadSecurity out;
  DWORD code =
      ::GetNamedSecurityInfoW(at.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &out.owner, nullptr, &out.dacl, nullptr, out.descriptor.put());
  if (code != ERROR_SUCCESS) return err(os_error_text(code));
  return protection_of(std::move(out));
}

Result<ReadSecurity> read_security(HANDLE h) {
  ReadSecurity out;
  DWORD code = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &out.owner,
                                 nullptr, &out.dacl, nullptr, out.descriptor.put());
  if (code != ERROR_SUCCESS) return err(os_error_text(code));
  return protection_of(std::move(out));
}

// The list's entries as SDDL: only the entry's own ones, or every entry
// with its inherited mark taken off (each stays as it is handed down).
Result<std::string> list_text(PACL dacl, bool is_protected, bool every_entry) {
  std::vector<std::vector<std::uint8_t>> kept;
  DWORD size = sizeof(ACL);
  if (dacl != nullptr) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!::GetAce(dacl, i, &ace)) return err(last_error_text());
      auto* header = static_cast<ACE_HEADER*>(ace);
      if ((header->AceFlags & INHERITED_ACE) && !every_entry) continue;
      auto* bytes = static_cast<std::uint8_t*>(ace);
      kept.emplace_back(bytes, bytes + header->AceSize);
      reinterpret_cast<ACE_HEADER*>(kept.back().data())->AceFlags &= ~INHERITED_ACE;
      size += header->AceSize;
    }
  }
  std::vector<std::uint8_t> list(size);
  auto* own_acl = reinterpret_cast<ACL*>(list.data());
  if (!::InitializeAcl(own_acl, size, dacl != nullptr ? dacl->AclRevision : ACL_REVISION))
    return err(last_error_text());
  for (auto& ace : kept) {
    if (!::AddAce(own_acl, own_acl->AclRevision, MAXDWORD, ace.data(), static_cast<DWORD>(ace.size()))) {
      return err(last_error_text());
    }
  }
  SECURITY_DESCRIPTOR shown{};
  if (!::InitializeSecurityDescriptor(&shown, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&shown, TRUE, dacl != nullptr ? own_acl : nullptr, FALSE) ||
      !::SetSecurityDescriptorControl(&shown, SE_DACL_PROTECTED, is_protected ? SE_DACL_PROTECTED : 0)) {
    return err(last_error_text());
  }
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(&shown, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                              nullptr)) {
    return err(last_error_text());
  }
  std::string out = to_utf8(text);
  ::LocalFree(text);
  return out;
}

}  // namespace

namespace {

Result<ExplicitSecurity> explicit_part(const Result<ReadSecurity>& read) {
  if (!read) return err(read.error());
  auto text = list_text(read->dacl, read->is_protected, false);
  if (!text) return err(text.error());
  bool own = false;
  if (read->dacl != nullptr) {
    for (DWORD i = 0; i < read->dacl->AceCount && !own; ++i) {
      void* ace = nullptr;
      own = ::GetAce(read->dacl, i, &ace) && !(static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE);
    }
  }
  return ExplicitSecurity{sid_text(read->owner).value_or(""), std::move(*text),
                          read->dacl == nullptr || read->is_protected || own};
}

// Writes what differs from `now` through `set` (SetNamedSecurityInfoW or
// SetSecurityInfo, the parts and then the owner and list given).
template <class Set>
Result<void> give_explicit(const ExplicitSecurity& now, const ExplicitSecurity& security, Set set) {
  if (now.dacl != security.dacl) {
    unique_local descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(to_wide(security.dacl).c_str(), SDDL_REVISION_1,
                                                                descriptor.put(), nullptr)) {
      return err(last_error_text());
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) ||
        !::GetSecurityDescriptorControl(descriptor.get(), &control, &revision)) {
      return err(last_error_text());
    }
    // Unprotected, the system adds what the new parent hands down.
    SECURITY_INFORMATION parts =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    DWORD code = set(parts, nullptr, dacl);
    if (code != ERROR_SUCCESS) return err(strfmt("无法设置权限：{}", os_error_text(code)));
  }
  if (now.owner != security.owner) {
    unique_local sid;
    if (!::ConvertStringSidToSidW(to_wide(security.owner).c_str(), sid.put())) return err(last_error_text());
    DWORD code = set(OWNER_SECURITY_INFORMATION, sid.get(), nullptr);
    if (code != ERROR_SUCCESS) return err(strfmt("无法把所有者设为 {}：{}", security.owner, os_error_text(code)));
  }
  return ok();
}

}  // namespace

Result<ExplicitSecurity> read_explicit_security(const std::filesystem::path& path) {
  return explicit_part(read_security(path));
}

Result<ExplicitSecurity> read_explicit_security(HANDLE h) { return explicit_part(read_security(h)); }

Result<ExplicitSecurity> read_locked_security(const std::filesystem::path& path) {
  auto read = read_security(path);
  if (!read) return err(read.error());
  if (read->dacl == nullptr) return err("没有权限列表");
  auto text = list_text(read->dacl, true, true);
  if (!text) return err(text.error());
  return ExplicitSecurity{std::string(k_administrators_sid), std::move(*text), true};
}

Result<void> apply_explicit_security(HANDLE h, const ExplicitSecurity& security) {
  auto now = explicit_part(read_security(h));
  if (!now) return err(now.error());
  return give_explicit(*now, security, [&](SECURITY_INFORMATION parts, PSID owner, PACL dacl) {
    return ::SetSecurityInfo(h, SE_FILE_OBJECT, parts, owner, nullptr, dacl, nullptr);
  });
}

Result<void> apply_explicit_security(const std::filesystem::path& path, const ExplicitSecurity& security) {
  auto now = read_explicit_security(path);
  if (!now) return err(now.error());
  std::wstring at = long_path_of(path);
  return give_explicit(*now, security, [&](SECURITY_INFORMATION parts, PSID owner, PACL dacl) {
    return ::SetNamedSecurityInfoW(at.data(), SE_FILE_OBJECT, parts, owner, nullptr, dacl, nullptr);
  });
}

namespace {

// The link entry itself, never what it leads to: a system that followed it
// (as Wine does with a host link) answers no link here, and nothing is done.
Result<unique_handle> open_link_itself(const std::filesystem::path& link, DWORD access) {
  unique_handle h(::CreateFileW(long_path_of(link).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return err(last_error_text());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) return err(last_error_text());
  if (!is_link(tag.FileAttributes, tag.ReparseTag)) return err("打开的不是链接本身");
  return h;
}

}  // namespace

Result<LinkFacts> read_link_facts(const std::filesystem::path& link) {
  auto h = open_link_itself(link, FILE_READ_ATTRIBUTES | READ_CONTROL);
  if (!h) return err(h.error());
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(h->get(), FileBasicInfo, &info, sizeof info)) return err(last_error_text());
  auto security = explicit_part(read_security(h->get()));
  if (!security) return err(security.error());
  return LinkFacts{info.FileAttributes & k_kept_attributes, std::move(*security)};
}

Result<void> apply_link_facts(const std::filesystem::path& link, const LinkFacts& facts) {
  auto h =
      open_link_itself(link, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER);
  if (!h) return err(h.error());
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(h->get(), FileBasicInfo, &info, sizeof info)) return err(last_error_text());
  FILE_BASIC_INFO wanted{};  // zero times: left as they are
  DWORD attributes = (info.FileAttributes & (FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE)) | facts.attributes;
  wanted.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!::SetFileInformationByHandle(h->get(), FileBasicInfo, &wanted, sizeof wanted)) return err(last_error_text());
  auto now = explicit_part(read_security(h->get()));
  if (!now) return err(now.error());
  return give_explicit(*now, facts.security, [&](SECURITY_INFORMATION parts, PSID owner, PACL dacl) {
    return ::SetSecurityInfo(h->get(), SE_FILE_OBJECT, parts, owner, nullptr, dacl, nullptr);
  });
}

std::optional<std::string> explicit_security_differs(const ExplicitSecurity& wanted, const ExplicitSecurity& found) {
  std::string out;
  if (wanted.owner != found.owner) out = "所有者";
  if (wanted.dacl != found.dacl || wanted.own_entries != found.own_entries) out += out.empty() ? "权限" : "、权限";
  if (out.empty()) return std::nullopt;
  return out;
}

Result<VolumeHolds> volume_holds(const std::filesystem::path& existing) {
  unique_handle h(::CreateFileW(long_path_of(existing).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return err(last_error_text());
  DWORD flags = 0;
  wchar_t name[64] = {};
  if (!::GetVolumeInformationByHandleW(h.get(), nullptr, 0, nullptr, nullptr, &flags, name, 64)) {
    return err(last_error_text());
  }
  name[63] = L'\0';
  return VolumeHolds{(flags & FILE_NAMED_STREAMS) != 0, (flags & FILE_PERSISTENT_ACLS) != 0, to_utf8(name),
                     (flags & FILE_SUPPORTS_REPARSE_POINTS) != 0};
}

}  // namespace marsolin::platform
