#pragma once

#include "app/design/workspace_page.h"

#include <functional>

class QWidget;

namespace norvail {

class AppModel;
enum class CloudSettingsSection;

// The page shown for `page` until its own screen exists: its heading; Live call also shows the
// phase and the cue and can ask for a settings section; Settings tags its two sections. Widgets
// that scroll into view carry the property "scrollIdentity".
[[nodiscard]] QWidget* makePlaceholderPage(WorkspacePage page, AppModel& model,
    std::function<void(CloudSettingsSection)> openCloudSettings);

} // namespace norvail
