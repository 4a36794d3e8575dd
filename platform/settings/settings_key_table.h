#pragma once

#include "platform/settings/settings_keys.h"

#include <array>
#include <string_view>

// The form of every key of the settings file, which start-up checks each stored value against.
namespace norvail::SettingsKeys {

// The JSON form each key is read as.
enum class Kind { text, textDictionary, object, integer, boolean };

// One key: its form, and how the consultant knows the setting when it has to be reset.
struct Entry {
    std::string_view key;
    Kind kind;
    std::string_view label;
};

inline constexpr std::array entries {
    Entry { appearance, Kind::text, "appearance" },
    Entry { windowIconChoice, Kind::text, "window icon" },
    Entry { aiProvider, Kind::text, "AI provider" },
    Entry { geminiModel, Kind::text, "Gemini model" },
    Entry { coachingMode, Kind::text, "coaching mode" },
    Entry { microphoneDeviceUID, Kind::text, "microphone" },
    Entry { lastOpportunityID, Kind::text, "last open opportunity" },
    Entry { providerModels, Kind::textDictionary, "provider models" },
    Entry { providerWorkspaces, Kind::textDictionary, "provider workspaces" },
    Entry { usagePolicy, Kind::object, "spending limits and token rates" },
    Entry { retentionDays, Kind::integer, "transcript retention" },
    Entry { advancedSidebarExpanded, Kind::boolean, "sidebar sections" },
    Entry { consentSectionExpanded, Kind::boolean, "consent section" },
};

} // namespace norvail::SettingsKeys
