#pragma once

#include "app/controllers/async/async.h"
#include "app/design/symbol.h"
#include "core/record/call_notes.h"
#include "core/record/enumerations.h"

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class Disclosure;
class StatusPill;
class SymbolLabel;

// The coach: the one question worth asking next with why and where its evidence lies, the
// consultant's answers to it, the quiet switch and the lead notes of the call. The full form
// sits in the Live call page's card; the compact form fills the floating coach panel and adds
// the stage strip, the call buttons and a way back to the workspace window.
//
// While shown it retracts the state's cue when it expires and records each newly visible cue's
// display; hidden, it does neither (the floating panel is hidden, never deleted).
enum class CoachLayout { full, compact };

class CoachView final : public QWidget {
    Q_OBJECT
public:
    CoachView(AppModel& model, CoachLayout layout, QWidget* parent = nullptr);
    ~CoachView() override;

    // Shows the workspace window (made anew when it was closed) and raises it.
    void setOpenWorkspace(std::function<void()> open) { m_openWorkspace = std::move(open); }

    [[nodiscard]] bool compact() const noexcept { return m_compact; }
    // Takes the compact form's "Open workspace" out of the view, for a window that scrolls the
    // view to keep in sight below it; the view then ends at its last control, without its bottom
    // inset. The caller owns the result. Null in the full form and after the first call.
    [[nodiscard]] QWidget* takeFoot();
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QString detail() const;
    // The cue on screen now.
    [[nodiscard]] const std::optional<std::string>& shownCueID() const noexcept
    {
        return m_shownCueID;
    }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshNotes();
    void recolor();
    void act(CueLifecycle lifecycle);
    void askNow();
    void toggleQuiet();
    void copyCue();
    void openSupportingSource();
    void toggleCall();
    void endCall();
    void openWorkspace();
    void setSymbol(QPushButton& target, Symbol symbol, const QColor& color);
    void restartExpiry();
    void expire(
        std::uint64_t generation, const std::string& opportunityID, const std::string& cueID);

    AppModel& m_model;
    bool m_compact;
    std::function<void()> m_openWorkspace;

    SymbolLabel* m_mode = nullptr;
    QLabel* m_dot = nullptr;
    QLabel* m_phase = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_detail = nullptr;
    Disclosure* m_why = nullptr;
    QLabel* m_whyText = nullptr;
    QPushButton* m_source = nullptr;
    QPushButton* m_askNow = nullptr;
    QWidget* m_cueActions = nullptr;
    QPushButton* m_asked = nullptr;
    QPushButton* m_pin = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_dismiss = nullptr;
    QPushButton* m_quiet = nullptr;
    QPushButton* m_quietAskNow = nullptr;
    Disclosure* m_notes = nullptr;
    QWidget* m_notesDivider = nullptr;
    QWidget* m_callRow = nullptr;
    QPushButton* m_callToggle = nullptr;
    QPushButton* m_endCall = nullptr;
    // "Open workspace" (compact form only), its text and trailing arrow.
    QWidget* m_foot = nullptr;
    QLabel* m_openText = nullptr;
    // Weak: once taken out, the foot lives as long as the window holding it.
    QPointer<QLabel> m_openArrow;

    std::optional<std::string> m_shownCueID;
    std::string m_shownCueText;
    CueLifecycle m_shownLifecycle = CueLifecycle::displayed;
    // The last visible cue whose display was recorded while shown.
    std::optional<std::string> m_recordedCueID;
    // The cue the expiry wait is for.
    std::optional<std::string> m_expiryCueID;
    TimerHandle m_expiry;
    bool m_active = false;
    std::optional<std::optional<CallNotes>> m_notesShown;
    bool m_notesProfile = false;
    bool m_notesEngagedLocal = false;
    std::optional<std::array<bool, 3>> m_looks;
    // What each icon button and the phase dot were last drawn with.
    std::map<const QPushButton*, std::pair<Symbol, QRgb>> m_symbols;
    std::map<std::pair<Symbol, QRgb>, QIcon> m_icons;
    std::optional<std::pair<QRgb, qreal>> m_dotLook;
};

} // namespace norvail
