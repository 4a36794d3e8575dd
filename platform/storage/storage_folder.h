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

// "$XDG_DATA_HOME/Norvail", or "~/.local/share/Norvail" when XDG_DATA_HOME is unset, empty or
// not absolute (as the XDG base directory rules say). Creates it and any missing parent with
// mode 0700; an existing folder of ours is narrowed to 0700. Throws `FileError` when it cannot
// be created, when the home folder is unknown, or when it is a symbolic link or not ours.
[[nodiscard]] std::filesystem::path storageFolder();

} // namespace norvail
