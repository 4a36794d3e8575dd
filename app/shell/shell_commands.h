#pragma once

class QMainWindow;
class QObject;

namespace norvail {

class AppModel;

// "Ask now": reads the open opportunity's phase once; an active call gets a forced cue refresh
// without a focus, any other phase goes to `begin()`. Starts the flow and returns at once.
void askNow(AppModel& model);

// Adds the "Norvail" and "Coaching" menus to `window`, with application-wide shortcuts. Until
// the shell has its panel and pause, "Quit Norvail" quits and the other items do nothing.
void installMenus(QMainWindow& window, AppModel& model);

} // namespace norvail
