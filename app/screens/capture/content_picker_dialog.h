#pragma once

#include "core/capture/ports.h"
#include "platform/pulse/playing_applications.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace norvail {

// Lists the applications playing audio, one row per process (name, executable, process id), and
// lets the consultant choose the one whose audio the call records. Processes that ended by the
// time they were listed are shown but cannot be chosen. The process chosen before the start is
// selected whenever it is listed and nothing else is.
class ContentPickerDialog final : public QDialog {
    Q_OBJECT
public:
    using Lister = std::function<std::vector<PlayingApplication>()>;

    explicit ContentPickerDialog(Lister lister, std::optional<std::int32_t> chosen = std::nullopt,
        QWidget* parent = nullptr);

    // Lists again, keeping the selected process (or else the one chosen before the start)
    // selected when it is still there.
    void refresh();
    // The chosen row, once the dialog was accepted.
    [[nodiscard]] std::optional<PickedApplication> picked() const;

private:
    void updateButtons();

    Lister m_lister;
    std::optional<std::int32_t> m_chosen;
    std::vector<PlayingApplication> m_applications;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

// The chooser port over the dialog: one dialog at a time, answered once, on the main thread.
class QtContentPicker final : public ContentPicker {
public:
    QtContentPicker(ContentPickerDialog::Lister lister, QWidget* parent = nullptr);
    ~QtContentPicker() override;

    void present(std::int32_t chosen, std::function<void(Outcome)> done) override;
    void dismiss() override;

    // The open dialog, if any.
    [[nodiscard]] ContentPickerDialog* dialog() const { return m_dialog; }

private:
    ContentPickerDialog::Lister m_lister;
    QPointer<QWidget> m_parent;
    QPointer<ContentPickerDialog> m_dialog;
};

} // namespace norvail
