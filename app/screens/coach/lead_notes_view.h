#pragma once

#include "core/record/call_notes.h"

#include <QWidget>
#include <cstddef>
#include <optional>

class QVBoxLayout;

namespace norvail {

// The coach's notes about the lead from one call: what they do, their problem, their interest,
// whether the consultant can help, and the open questions. Each evidenced line carries the
// quotes it rests on as its hover help. Read-only; fixed at construction.
class LeadNotesView final : public QWidget {
    Q_OBJECT
public:
    // `limit` caps each list separately (none shows everything).
    LeadNotesView(const CallNotes& notes, bool hasProfile, std::optional<std::size_t> limit,
        QWidget* parent = nullptr);

    // Whether the notes have anything to show beyond "Can you help?".
    [[nodiscard]] static bool hasContent(const CallNotes& notes);

    [[nodiscard]] const CallNotes& notes() const noexcept { return m_notes; }

private:
    QVBoxLayout* section(const QString& title);

    CallNotes m_notes;
};

} // namespace norvail
