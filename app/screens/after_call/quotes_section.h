#pragma once

#include "core/record/claim.h"
#include "core/record/opportunity_state.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class DisclosureButton;
class StatusPill;
class TintedLabel;

// The contest of a confirmed claim, set against the earlier account; the consultant keeps one
// with a written reason, or leaves without deciding.
class ConflictResolutionView final : public QDialog {
    Q_OBJECT
public:
    ConflictResolutionView(AppModel& model, Proposal proposal, QWidget* parent = nullptr);

    [[nodiscard]] const Proposal& proposal() const noexcept { return m_proposal; }

private:
    void refresh();
    void save();

    AppModel& m_model;
    Proposal m_proposal;
    QRadioButton* m_preferNew;
    QPlainTextEdit* m_reason;
    QPushButton* m_save;
    bool m_saving = false;
};

class QuotesToConfirmSection;

// What the origin line of one citation is written from besides the citation itself: the cited
// line's label and newest revision, or nothing when the line is gone.
struct CitedLine {
    std::optional<std::pair<std::string_view, std::int64_t>> line;

    friend bool operator==(const CitedLine&, const CitedLine&) = default;
};

// One proposal waiting for review: its claim, where each quote comes from, its classification
// and the decisions on it.
class ProposalRow final : public QWidget {
    Q_OBJECT
public:
    // `origins` holds one line per citation of the proposal's claim.
    ProposalRow(QuotesToConfirmSection& section, AppModel& model, Proposal proposal,
        std::vector<std::string> origins, QWidget* parent = nullptr);

    [[nodiscard]] const Proposal& proposal() const noexcept { return m_proposal; }
    void setTicked(bool ticked);
    // Where the focus goes when this row comes next after a decision: "Confirm", or the first
    // control that takes it when the row cannot be confirmed.
    void takeFocus();

private:
    // Sends `command` once at a time for `action`, then refreshes the cue whatever the result.
    template <typename Command> void decide(const char* action, Command command);

    QuotesToConfirmSection& m_section;
    AppModel& m_model;
    Proposal m_proposal;
    std::vector<std::string> m_origins;
    QCheckBox* m_tick;
    QPushButton* m_confirm = nullptr;
};

// The review queue: proposals one at a time or in one group, the confirmed claims, and the
// conflict sheet.
class QuotesToConfirmSection final : public QWidget {
    Q_OBJECT
public:
    explicit QuotesToConfirmSection(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<Proposal>& selected() const noexcept { return m_selected; }
    [[nodiscard]] bool expanded() const noexcept { return m_expanded; }
    void setExpanded(bool expanded);
    // The open conflict sheet, if any.
    [[nodiscard]] ConflictResolutionView* conflictSheet() const { return m_resolving.data(); }

    // For the rows.
    void setTicked(const Proposal& proposal, bool ticked);
    void resolve(const Proposal& proposal);
    // An action of one proposal runs; a second press meanwhile is ignored.
    bool beginAction(const std::string& key) { return m_inFlight.insert(key).second; }
    void endAction(const std::string& key) { m_inFlight.erase(key); }

private:
    void refresh();
    // Rebuilds the rows of `queue` whose proposal or cited lines changed; its first `unchanged`
    // proposals are those the rows at the same places show.
    void rebuildRows(const std::vector<Proposal>& queue, std::size_t unchanged);
    void rebuildConfirmed();
    void confirmGroup(std::vector<Proposal> group, const char* action);

    AppModel& m_model;
    bool m_expanded = false;
    std::vector<Proposal> m_selected;
    // One entry per row, in queue order: what the row shows and the row.
    struct ShownProposal {
        Proposal proposal;
        std::vector<CitedLine> cited;
        ProposalRow* row = nullptr;
        // Whether the row's checkbox was last ticked from here (a new row starts unticked).
        bool ticked = false;
    };
    std::optional<std::vector<ShownProposal>> m_shown;
    // The record's lines the rows were last built on: their chunks are shared with the state's
    // own list, so this holds no copy of them while the lines stay as they are.
    SharedList<Source> m_shownSources;
    // The ticked ids as last put on the rows.
    std::vector<std::string> m_shownTicks;
    std::optional<std::vector<Claim>> m_shownConfirmed;
    std::vector<Proposal> m_fromTheLead;
    // The state `m_fromTheLead` was computed on; not kept alive by the page.
    std::weak_ptr<const OpportunityState> m_leadState;
    std::set<std::string> m_inFlight;
    QPointer<ConflictResolutionView> m_resolving;

    DisclosureButton* m_header;
    StatusPill* m_waiting;
    StatusPill* m_confirmedPill;
    QWidget* m_content;
    QWidget* m_bulk;
    QPushButton* m_confirmAll;
    QPushButton* m_confirmSelected;
    TintedLabel* m_hint;
    TintedLabel* m_empty;
    QVBoxLayout* m_rowsColumn;
    QWidget* m_confirmedBlock;
    QVBoxLayout* m_confirmedColumn;
};

} // namespace norvail
