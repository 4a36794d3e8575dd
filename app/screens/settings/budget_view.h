#pragma once

#include "core/provider/usage_policy.h"

#include <QLocale>
#include <QWidget>
#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class Disclosure;

// A number typed in the locale's format, taken only when committed: text that does not read as
// a number gives the old value back. Shows the shortest text that reads back exactly, so an
// untouched value never changes.
class NumberField final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { money, count };
    NumberField(const QString& label, Kind kind, QLocale locale, QWidget* parent = nullptr);

    [[nodiscard]] double value() const noexcept { return m_value; }
    void setValue(double value);
    [[nodiscard]] QLineEdit* edit() const noexcept { return m_edit; }

Q_SIGNALS:
    void committed(double value);

private:
    void show();

    Kind m_kind;
    QLocale m_locale;
    double m_value = 0;
    QLineEdit* m_edit;
};

// "Spending limits": the limits and token rates every cloud request is reserved against, their
// expiry and confirmation, today's and the call's spending and the latest charges.
class BudgetView final : public QWidget {
    Q_OBJECT
public:
    BudgetView(AppModel& model, QLocale locale = QLocale::system(), QWidget* parent = nullptr);

    [[nodiscard]] const UsagePolicy& draft() const noexcept { return m_draft; }

    // Refills the form from the saved policy; unsaved edits are dropped.
    void reloadPolicy();

private:
    void refresh();
    void save();

    AppModel& m_model;
    UsagePolicy m_draft;
    QWidget* m_form;
    QLabel* m_explanation;
    NumberField* m_sessionLimit;
    NumberField* m_dailyLimit;
    NumberField* m_input;
    NumberField* m_output;
    NumberField* m_requests;
    QPushButton* m_pricing;
    QDateTimeEdit* m_validUntil;
    QLabel* m_expiryNote;
    QLabel* m_expired;
    QCheckBox* m_confirmed;
    QLabel* m_today;
    QLabel* m_call;
    Disclosure* m_recent;
    QVBoxLayout* m_charges;
};

} // namespace norvail
