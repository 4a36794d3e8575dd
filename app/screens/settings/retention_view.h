#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class QComboBox;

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
    void askToRemove();

    AppModel& m_model;
    FileDialogs* m_dialogs;
    QComboBox* m_retention;
};

} // namespace norvail
