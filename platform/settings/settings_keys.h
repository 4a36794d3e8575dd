/*
 * Holds the literal key names of the settings file as constants, so readers, writers and the key
 * table share one spelling.
 */
#pragma once

#include <string_view>

// Every key of the settings file, spelled once.
namespace norvail::SettingsKeys {

// Texts.
inline constexpr std::string_view appearance = "appearance";
// The stored text, not the constant's name, is what existing files hold. Changing the text would
// orphan values already saved under it.
inline constexpr std::string_view windowIconChoice = "dockIconChoice";
inline constexpr std::string_view aiProvider = "aiProvider";
inline constexpr std::string_view geminiModel = "geminiModel";
inline constexpr std::string_view coachingMode = "coachingMode";
inline constexpr std::string_view microphoneDeviceUID = "microphoneDeviceUID";
inline constexpr std::string_view lastOpportunityID = "lastOpportunityID";
// Dictionaries of texts.
inline constexpr std::string_view providerModels = "providerModels";
inline constexpr std::string_view providerWorkspaces = "providerWorkspaces";
// An object.
inline constexpr std::string_view usagePolicy = "usagePolicy";
// An integer.
inline constexpr std::string_view retentionDays = "retentionDays";
// Booleans.
inline constexpr std::string_view advancedSidebarExpanded = "advancedSidebarExpanded";
inline constexpr std::string_view consentSectionExpanded = "consentSectionExpanded";

} // namespace norvail::SettingsKeys
