#pragma once

#include "app/design/surface.h"
#include "app/screens/transcript/transcript_model.h"

#include <string>

class QLabel;
class QPushButton;

namespace norvail {

class StatusPill;
class TintedLabel;

// One transcript line as a card: label and icon, echo pill, revision pill and the "Correct"
// button in the header; the text, selectable and copyable by mouse and keyboard (dimmed for an
// echo); the echo line; the date; the earlier-revision line. A list shows any row in it.
class TranscriptCardView final : public Surface {
    Q_OBJECT
public:
    explicit TranscriptCardView(QWidget* parent = nullptr);

    // Shows `card`, the card of the source `sourceID` at `revision`.
    void bind(const TranscriptCard& card, std::string sourceID, std::int64_t revision);
    [[nodiscard]] const std::string& sourceID() const noexcept { return m_sourceID; }
    [[nodiscard]] std::int64_t revision() const noexcept { return m_revision; }
    [[nodiscard]] QPushButton* correctButton() const noexcept { return m_correct; }
    // The line's own words.
    [[nodiscard]] QLabel* lineText() const noexcept;

Q_SIGNALS:
    // "Correct" was pressed for the source the card shows.
    void correctRequested(const std::string& sourceID);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    std::string m_sourceID;
    std::int64_t m_revision = 0;
    QString m_icon;
    QLabel* m_symbol;
    TintedLabel* m_label;
    StatusPill* m_echoPill;
    StatusPill* m_revisionPill;
    QPushButton* m_correct;
    TintedLabel* m_text;
    TintedLabel* m_echoLine;
    TintedLabel* m_date;
    TintedLabel* m_earlierRevision;
};

} // namespace norvail
