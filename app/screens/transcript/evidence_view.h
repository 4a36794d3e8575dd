#pragma once

#include "core/record/source.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace norvail {

class AppModel;
class EmptySurface;
class TranscriptList;
class TranscriptModel;

// The sheet that saves a corrected text as a new revision of one source. It notes the open
// opportunity when it opens; saving refuses when the opportunity or the source's newest revision
// changed since, and otherwise sends the correction and refreshes the cue. "Save correction"
// rests while its save runs.
class SourceCorrectionView final : public QDialog {
    Q_OBJECT
public:
    SourceCorrectionView(AppModel& model, Source source, QWidget* parent = nullptr);

    [[nodiscard]] const Source& source() const noexcept { return m_source; }

private:
    void refresh();
    void save();

    AppModel& m_model;
    Source m_source;
    std::string m_opportunityID;
    QPlainTextEdit* m_text;
    QPushButton* m_save;
    bool m_saving = false;
};

// The "Transcript" page: every source at its newest revision, each with its correction. The
// list scrolls with the page.
class EvidenceView final : public QWidget {
    Q_OBJECT
public:
    explicit EvidenceView(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] TranscriptModel& transcript() const noexcept { return *m_transcript; }
    [[nodiscard]] TranscriptList* list() const noexcept { return m_list; }
    // Opens the correction sheet for the source of `row`.
    void correct(int row);
    [[nodiscard]] SourceCorrectionView* editing() const noexcept { return m_editing; }

private:
    void refresh();

    AppModel& m_model;
    TranscriptModel* m_transcript;
    TranscriptList* m_list;
    EmptySurface* m_empty;
    QPointer<SourceCorrectionView> m_editing;
};

} // namespace norvail
