#pragma once

#include "core/record/call_notes.h"

#include <QWidget>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QPlainTextEdit;

namespace norvail {

class AppModel;
class Disclosure;
class StatusPill;
class TintedLabel;

// The After the call page: the heading and eight sections, always all of them, in a fixed
// order. Each section reads the model on its own and says so itself when it has nothing.
class AfterCallView final : public QWidget {
    Q_OBJECT
public:
    explicit AfterCallView(AppModel& model, QWidget* parent = nullptr);
};

// The coach's notes of the newest call, with the call-notes export.
class CallNotesSection final : public QWidget {
    Q_OBJECT
public:
    explicit CallNotesSection(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& m_model;
    StatusPill* m_demoPill;
    QVBoxLayout* m_notesSlot;
    TintedLabel* m_empty;
    QWidget* m_notesView = nullptr;
    std::optional<CallNotes> m_shownNotes;
    bool m_shownProfile = false;
};

// What to ask next and how far each checkpoint is covered.
class DiscoveryFocusSection final : public QWidget {
    Q_OBJECT
public:
    explicit DiscoveryFocusSection(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& m_model;
    QLabel* m_focus;
    TintedLabel* m_why;
};

// A small first test built on the first pain the record would hold.
class HypothesisSection final : public QWidget {
    Q_OBJECT
public:
    explicit HypothesisSection(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& m_model;
    QWidget* m_withPain;
    QWidget* m_withoutPain;
    QLabel* m_evidence;
};

// The kinds of solution that could be explored later; fixed content.
class SolutionSurfacesSection final : public QWidget {
    Q_OBJECT
public:
    explicit SolutionSurfacesSection(QWidget* parent = nullptr);
};

// The three exports of the record and the internal brief's Markdown preview.
class RecordExportsSection final : public QWidget {
    Q_OBJECT
public:
    explicit RecordExportsSection(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& m_model;
    Disclosure* m_disclosure;
    QPlainTextEdit* m_preview;
};

} // namespace norvail
