#pragma once

#include <QWidget>

class QComboBox;

namespace norvail {

class AppModel;
class SettingsFileDialogs;
struct OpportunityState;

// "Retention & recovery": how long inactive sources are kept, a private backup of the open
// opportunity, its restore as a separate copy, and the removal of the open opportunity's sources.
class RetentionView final : public QWidget {
    Q_OBJECT
public:
    RetentionView(AppModel& model, SettingsFileDialogs& dialogs, QWidget* parent = nullptr);

private:
    void backup();
    void restore();
    void askToRestore(OpportunityState copy);
    void askToRemove();

    AppModel& m_model;
    SettingsFileDialogs& m_dialogs;
    QComboBox* m_retention;
};

} // namespace norvail
