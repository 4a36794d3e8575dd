#pragma once

#include "app/controllers/controllers.h"
#include "core/record/record_draft.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class TintedLabel;

// A record-draft request waiting for the consultant's confirmation.
struct DraftConfirmation {
    DraftScope scope;
    bool retry = false;

    // The call's session id and "#retry" or "#manual".
    [[nodiscard]] std::string id() const;
};

// What a draft request would send and cost; confirming starts it through the model.
class DraftConfirmView final : public QDialog {
    Q_OBJECT
public:
    DraftConfirmView(AppModel& model, DraftConfirmation confirmation, QWidget* parent = nullptr);

    [[nodiscard]] const DraftConfirmation& confirmation() const noexcept { return m_confirmation; }

private:
    void refresh();

    AppModel& m_model;
    DraftConfirmation m_confirmation;
    QLabel* m_sends;
    QLabel* m_cost;
    TintedLabel* m_replaces;
    QPushButton* m_confirm;
};

// Rewrites one drafted entry in the consultant's words and approves it with that text.
class DraftItemEditView final : public QDialog {
    Q_OBJECT
public:
    DraftItemEditView(AppModel& model, DraftItem item, QWidget* parent = nullptr);

    [[nodiscard]] const DraftItem& item() const noexcept { return m_item; }

private:
    void refresh();
    void save();

    AppModel& m_model;
    DraftItem m_item;
    QPlainTextEdit* m_text;
    TintedLabel* m_problem;
    QPushButton* m_save;
    bool m_saving = false;
};

class RecordDraftSection;

// One drafted entry: its field, text, quotes and, while pending, the three decisions.
class DraftItemRow final : public QWidget {
    Q_OBJECT
public:
    // `replaces`: the consultant's own wording that approving the item would replace.
    DraftItemRow(RecordDraftSection& section, AppModel& model, DraftItem item,
        std::optional<std::string> replaces, QWidget* parent = nullptr);

    [[nodiscard]] const DraftItem& item() const noexcept { return m_item; }
    // "Approve" while the item waits for a decision, else nothing.
    [[nodiscard]] QPushButton* approveButton() const noexcept { return m_approve; }

private:
    void refresh();
    void approve();
    void dismiss();

    RecordDraftSection& m_section;
    AppModel& m_model;
    DraftItem m_item;
    QPushButton* m_approve = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_dismiss = nullptr;
    TintedLabel* m_problem = nullptr;
    bool m_sending = false;
};

// The card "Draft for your record": the current draft's items grouped by record area, approving
// them, and drafting the call by hand or again.
class RecordDraftSection final : public QWidget {
    Q_OBJECT
public:
    explicit RecordDraftSection(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] DraftItemEditView* editSheet() const { return m_editing.data(); }
    [[nodiscard]] DraftConfirmView* confirmSheet() const { return m_confirming.data(); }

    void edit(const DraftItem& item);
    // A decision on `itemID` started: once the rows are built again the focus goes to the next
    // item waiting. `takeFocusBack` gives it to `control` instead when the row stays.
    void moveFocusOnFrom(const std::string& itemID);
    void takeFocusBack(const std::string& itemID, QWidget& control);

private:
    void refresh();
    void rebuildItems(const std::optional<RecordDraft>& draft);
    // The rows of `draft`'s visible items in the order shown.
    std::vector<DraftItemRow*> buildRows(const std::optional<RecordDraft>& draft);
    // For each item of `draft`, the consultant's own wording it would replace.
    [[nodiscard]] std::vector<std::optional<std::string>> replacedWordings(
        const std::optional<RecordDraft>& draft) const;
    void approveAll(std::vector<std::string> itemIDs);
    void offerPressed();
    void confirm(DraftConfirmation confirmation);

    AppModel& m_model;
    bool m_approving = false;
    std::optional<std::string> m_approveError;
    // The ids of the items "Approve all from the lead" approves, in draft order.
    std::vector<std::string> m_fromTheLead;
    // The item a decision started on, while the focus waits to move on from it.
    std::optional<std::string> m_focusFrom;
    // The ids of the rows shown, in their order on the page.
    std::vector<std::string> m_rowOrder;
    std::optional<std::optional<RecordDraft>> m_shownDraft;
    std::vector<std::optional<std::string>> m_shownReplaced;
    QPointer<DraftItemEditView> m_editing;
    QPointer<DraftConfirmView> m_confirming;

    QWidget* m_statusRow;
    QProgressBar* m_progress;
    TintedLabel* m_status;
    QPushButton* m_retry;
    QPushButton* m_manual;
    QWidget* m_leadBlock;
    QPushButton* m_approveAll;
    TintedLabel* m_leadNote;
    TintedLabel* m_approveErrorLabel;
    QVBoxLayout* m_groups;
    TintedLabel* m_empty;
    TintedLabel* m_dismissed;
};

} // namespace norvail
