/*
 * Lists the applications that are playing audio and hands the one chosen back through the capture
 * chooser port. ContentPickerDialog asks its lister for rows when it is built and on each Refresh,
 * keeps the selection by process id across relistings, and enables Choose only while picked()
 * finds a live process for the selected row. QtContentPicker opens at most one such dialog at a
 * time, lets it delete itself on close, and reports each dialog's result to its callback once.
 */
#include "app/screens/capture/content_picker_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>

namespace norvail {

namespace {

// Each row carries its process id under this role, so picked() can map the row back to the listed
// application.
constexpr int processRole = Qt::UserRole;

QString rowText(const PlayingApplication& application)
{
    // Empty fields get placeholders. For example, name "Player", an empty executable, process 42
    // and ended give "Player — unknown program (process 42), ended".
    const QString name = application.name.empty() ? QObject::tr("Unnamed application")
                                                  : QString::fromStdString(application.name);
    const QString executable = application.executable.empty()
        ? QObject::tr("unknown program")
        : QString::fromStdString(application.executable);
    QString text
        = QObject::tr("%1 — %2 (process %3)").arg(name, executable).arg(application.processID);
    if (application.terminated)
        text += QObject::tr(", ended");
    return text;
}

} // namespace

ContentPickerDialog::ContentPickerDialog(
    Lister lister, std::optional<std::int32_t> chosen, QWidget* parent)
    : QDialog(parent)
    , m_lister(std::move(lister))
    , m_chosen(chosen)
{
    setWindowTitle(tr("Meeting audio"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Choose the application that plays the call's audio."), this));
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list);
    m_empty = new QLabel(tr("No application is playing audio."), this);
    layout->addWidget(m_empty);
    m_buttons = new QDialogButtonBox(this);
    m_buttons->addButton(tr("Choose"), QDialogButtonBox::AcceptRole);
    m_buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton* again = m_buttons->addButton(tr("Refresh"), QDialogButtonBox::ActionRole);
    layout->addWidget(m_buttons);

    // Choose and Return close the dialog only when picked() yields a live process; with no usable
    // selection the dialog stays open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (picked())
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(again, &QPushButton::clicked, this, &ContentPickerDialog::refresh);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ContentPickerDialog::updateButtons);
    connect(m_list, &QListWidget::itemActivated, this, [this] {
        if (picked())
            accept();
    });
    refresh();
}

void ContentPickerDialog::refresh()
{
    // The selection is read before clear() drops it. The process chosen before the start is used
    // only when nothing is selected.
    const std::optional<PickedApplication> before = picked();
    const std::optional<std::int32_t> keep = before ? before->processID : m_chosen;
    // With no lister the list is empty, and the "No application is playing audio." label shows.
    m_applications = m_lister ? m_lister() : std::vector<PlayingApplication> {};
    m_list->clear();
    for (const PlayingApplication& application : m_applications) {
        auto* item = new QListWidgetItem(rowText(application), m_list);
        item->setData(processRole, application.processID);
        if (application.terminated)
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        if (keep == application.processID && !application.terminated) {
            // Current as well, so that the keyboard starts from it and Return chooses it.
            m_list->setCurrentItem(item);
            m_list->scrollToItem(item);
        }
    }
    m_empty->setVisible(m_applications.empty());
    updateButtons();
}

std::optional<PickedApplication> ContentPickerDialog::picked() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    // The id is matched against the stored applications rather than read from the row, so an ended
    // process yields nothing. If two entries share an id, the first live one wins.
    const int processID = selected.front()->data(processRole).toInt();
    for (const PlayingApplication& application : m_applications) {
        if (application.processID == processID && !application.terminated)
            return PickedApplication { application.processID, application.name,
                application.executable };
    }
    return std::nullopt;
}

void ContentPickerDialog::updateButtons()
{
    for (QAbstractButton* button : m_buttons->buttons()) {
        // Choose is the only button with the accept role; Cancel and Refresh are left as they are.
        if (m_buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(picked().has_value());
    }
}

QtContentPicker::QtContentPicker(ContentPickerDialog::Lister lister, QWidget* parent)
    : m_lister(std::move(lister))
    , m_parent(parent)
{
}

QtContentPicker::~QtContentPicker()
{
    // m_dialog is a guarded pointer, so a dialog that already deleted itself on close is not
    // deleted a second time.
    delete m_dialog;
}

void QtContentPicker::present(std::int32_t chosen, std::function<void(Outcome)> done)
{
    // The refusal is reported at once, before present() returns, with EBUSY as the error.
    if (m_dialog) {
        // One chooser at a time: the one open stays, this request cannot open.
        done(Outcome { std::nullopt, EBUSY });
        return;
    }
    auto* dialog = new ContentPickerDialog(m_lister, chosen, m_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    // Answered once: a dialog closing again before it is deleted reports nothing more.
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, done](int result) {
        // A dialog that is no longer the tracked one has already answered, so a second `finished`
        // is ignored.
        if (m_dialog != dialog)
            return;
        // Cleared before `done` runs, so the callback may call present() again and open a new
        // dialog.
        m_dialog = nullptr;
        Outcome outcome;
        // A rejection, including one from dismiss(), leaves `picked` empty in the default Outcome.
        if (result == QDialog::Accepted)
            outcome.picked = dialog->picked();
        done(outcome);
    });
    // open() shows the dialog window-modally and returns at once; the answer arrives later through
    // `finished`.
    dialog->open();
}

void QtContentPicker::dismiss()
{
    // Dismissing goes through reject(), so the pending callback still receives an empty outcome.
    if (m_dialog)
        m_dialog->reject();
}

} // namespace norvail

#include "moc_content_picker_dialog.cpp"
