#pragma once

#include <filesystem>
#include <string_view>

// Where the application keeps its own files: the opportunity stores, the consent log, the usage
// ledger, the expertise profile, diagnostics and evaluation reports.
namespace norvail {

// The store file of every real opportunity, and the one of the fictional demo.
inline constexpr std::string_view opportunitiesStoreName = "opportunities.store";
inline constexpr std::string_view demoStoreName = "demo.store";

// The user's home folder: HOME when absolute, else the password database's entry. Throws
// `FileError` when neither gives one.
[[nodiscard]] std::filesystem::path homeFolder();

// Where the storage folder is, without creating or examining it: "$XDG_DATA_HOME/Norvail", or
// "~/.local/share/Norvail" when XDG_DATA_HOME is unset, empty or not absolute (as the XDG base
// directory rules say). The one place that decides it, for the stores and for the guard that
// keeps to one process per folder alike. Throws `FileError` when the home folder is unknown.
[[nodiscard]] std::filesystem::path storageFolderPath();

// The storage folder at `storageFolderPath()`, created with any missing parent with mode 0700.
// An existing folder of ours loses any group and other permissions; one its owner cannot write
// to (made read-only on purpose) is refused as it is. Throws `FileError` when it cannot be
// created, when the home folder is unknown, when it is a symbolic link or not ours, or when it
// is read-only.
[[nodiscard]] std::filesystem::path storageFolder();

} // namespace norvail
