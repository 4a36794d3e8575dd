#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace norvail {

class AppModel;
class FileDialogs;
struct OpportunityState;

// "Retention & recovery": how long inactive sources are kept, a private backup of the open
// opportunity, its restore as a separate copy, and the removal of the open opportunity's sources.
// Without file dialogs, backup and restore are not offered.
class RetentionView final : public QWidget {
    Q_OBJECT
public:
    RetentionView(AppModel& model, FileDialogs* dialogs, QWidget* parent = nullptr);

private:
    // Fills the picker with the options for the stored value and shows that value.
    void showStoredRetention();
    QCoro::Task<> backup();
    QCoro::Task<> restore();
    void askToRestore(OpportunityState copy);
    QCoro::Task<> restoreCopy(OpportunityState copy);
    void askToRemove();
    // Shows `step` beside a working indicator while a restore reads or saves, with the restore
    // button off; nothing hides them.
    void showRestoring(std::optional<QString> step);

    AppModel& m_model;
    FileDialogs* m_dialogs;
    QComboBox* m_retention;
    QPushButton* m_restore = nullptr;
    QWidget* m_restoring = nullptr;
    QLabel* m_restoringStep = nullptr;
};

} // namespace norvail
