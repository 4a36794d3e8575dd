#pragma once

#include <functional>

class QMainWindow;
class QObject;

namespace norvail {

class AppModel;
class ShellActions;

// "Ask now": reads the open opportunity's phase once; an active call gets a forced cue refresh
// without a focus, any other phase goes to `begin()`. Starts the flow and returns at once.
void askNow(AppModel& model);

// Adds the "Norvail" and "Coaching" menus to `window`, with application-wide shortcuts.
// "Float coach" (which hides a panel already shown) and "Quit Norvail" go to `actions` ("Quit
// Norvail" quits at once without one), "About Norvail" to `about`, "Off-record pause" and "Ask now"
// to the model.
void installMenus(QMainWindow& window, AppModel& model, ShellActions* actions = nullptr,
    std::function<void()> about = {});

} // namespace norvail
