#pragma once

#include "app/controllers/app_model_services.h"
#include "app/model/derived_cache.h"
#include "app/model/export_draft.h"
#include "core/brief/brief_content.h"
#include "core/clock/clock.h"
#include "core/record/call_notes.h"

#include <QObject>
#include <optional>
#include <string>

namespace norvail {

// The file format of a brief export.
enum class BriefFile { markdown, json };

// The exports of the open record: the brief (Markdown or JSON) and the call notes, each prepared
// as a draft the consultant reviews before it is saved. Main thread only.
class RecordExports final : public QObject {
    Q_OBJECT
public:
    // All must outlive the exports.
    RecordExports(AppModelServices& model, const DerivedCache& derived, const WallClock& wallClock,
        IdentifierSource& ids, QObject* parent = nullptr);

    [[nodiscard]] const std::optional<ExportDraft>& draft() const { return m_draft; }
    // Emits on every assignment.
    void setDraft(std::optional<ExportDraft> draft);

    void exportBrief(BriefAudience audience, BriefFile file);
    void exportCallNotes();
    // The call whose notes are exported: the current one, else the last one.
    [[nodiscard]] std::optional<std::string> notesSessionID() const;
    [[nodiscard]] std::optional<CallNotes> latestCallNotes() const;

Q_SIGNALS:
    void draftChanged();

private:
    AppModelServices& m_model;
    const DerivedCache& m_derived;
    const WallClock& m_wallClock;
    IdentifierSource& m_ids;
    std::optional<ExportDraft> m_draft;
};

} // namespace norvail
