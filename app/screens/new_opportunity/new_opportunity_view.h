#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace norvail {

class AppModel;
class TintedLabel;

// The sheet that starts a new local opportunity: company, workflow title and coaching language.
// "Create opportunity" is offered only for a name a rename would also accept, and not while the
// creation it started is still running; the sheet closes once that creation returns.
class NewOpportunityView final : public QDialog {
    Q_OBJECT
public:
    explicit NewOpportunityView(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    void create();

    AppModel& m_model;
    QLineEdit* m_company;
    QLineEdit* m_title;
    QComboBox* m_language;
    QPushButton* m_create;
    TintedLabel* m_lengthNote;
    bool m_creating = false;
};

} // namespace norvail
