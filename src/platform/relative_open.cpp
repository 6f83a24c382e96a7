#include "platform/relative_open.h"

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/links.h"
#include "platform/long_path.h"

namespace marsolin::platform {

unique_handle open_relative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options, DWORD& code,
                            ULONG share, ULONG disposition) {
  for (;;) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    NTSTATUS status = ::NtCreateFile(
        &h, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
        options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status >= 0) {
      code = 0;
      return unique_handle(h);
    }
    code = ::RtlNtStatusToDosError(status);
    if (code != ERROR_ACCESS_DENIED || !(access & FILE_WRITE_ATTRIBUTES)) return {};
    access &= ~static_cast<ACCESS_MASK>(FILE_WRITE_ATTRIBUTES);
  }
}

bool OpenedFacts::is_link() const { return platform::is_link(attributes, tag); }

std::optional<OpenedFacts> opened_facts(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return std::nullopt;
  return OpenedFacts{info.FileAttributes, info.ReparseTag};
}

std::optional<std::wstring> final_of(HANDLE h, std::wstring_view drive) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n == 0) {
      if (drive.size() != 2 || drive[1] != L':') return std::nullopt;
      std::vector<std::uint64_t> buffer(8192);
      if (!::GetFileInformationByHandleEx(h, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size() * 8))) {
        return std::nullopt;
      }
      const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
      return std::wstring(drive) + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
    }
    if (n < out.size()) {
      out.resize(n);
      return display_form(out);
    }
    out.resize(n + 1);
  }
}

bool rename_relative(HANDLE h, HANDLE folder, std::wstring_view new_name, bool replace) {
  // The system's own call: the Win32 one turns a bare name into a path
  // below the current folder instead of below RootDirectory.
  const std::size_t bytes = new_name.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> buffer((sizeof(FILE_RENAME_INFO) + bytes) / 8 + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::copy(new_name.begin(), new_name.end(), info->FileName);
  constexpr auto k_rename = static_cast<FILE_INFORMATION_CLASS>(10);  // FileRenameInformation
  IO_STATUS_BLOCK io{};
  NTSTATUS status = ::NtSetInformationFile(h, &io, info, static_cast<ULONG>(buffer.size() * 8), k_rename);
  if (status >= 0) return true;
  ::SetLastError(::RtlNtStatusToDosError(status));
  return false;
}

}  // namespace marsolin::platform
