#include "app/screens/workspace/placeholder_pages.h"

#include "app/controllers/async.h"
#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/page_heading.h"
#include "app/design/plain_text.h"
#include "app/design/surface.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/screens/workspace/workspace_window.h"
#include "core/json/json_coding.h"
#include "core/storage/demo_replay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

namespace {

// A tall block standing in for a settings section, so that scrolling to it can be seen.
QWidget* settingsSection(const QString& title, const QString& identity, QWidget* parent)
{
    auto* section = new Surface(parent);
    // The window's scroll lookup matches this property, and the object name carries the same
    // identity with a "section." prefix.
    section->setProperty("scrollIdentity", identity);
    section->setObjectName(QStringLiteral("section.%1").arg(identity));
    section->setMinimumHeight(900);
    section->contentLayout()->addWidget(
        textLabel(title, AppType::heading(24), QPalette::WindowText, WordWrap::off, section));
    section->contentLayout()->addStretch();
    return section;
}

void showLiveState(AppModel& model, QLabel* phase, QLabel* cue)
{
    const auto state = model.state();
    phase->setText(QStringLiteral("Phase: %1").arg(qtext(rawValue(state->phase))));
    // With no cue, a fixed placeholder text is shown instead.
    cue->setText(
        state->cue ? QString::fromStdString(state->cue->text) : QStringLiteral("No cue yet."));
}

} // namespace

QWidget* makePlaceholderPage(WorkspacePage page, AppModel& model,
    std::function<void(CloudSettingsSection)> openCloudSettings)
{
    auto* root = new QWidget;
    // The object name is "screen." followed by the page's raw value.
    root->setObjectName(QStringLiteral("screen.%1").arg(qtext(rawValue(page))));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::page);
    auto* heading = new PageHeading(QStringLiteral("Norvail"), qtext(title(page)),
        QStringLiteral("This page is on its way."), root);
    column->addWidget(heading);

    if (page == WorkspacePage::live) {
        // The heading carries the "live" identity, so a scroll to Live call lands on this heading.
        heading->setProperty("scrollIdentity", QStringLiteral("live"));
        auto* card = new Surface(root);
        auto* phase = textLabel({}, TextRole::text(), QPalette::WindowText, WordWrap::off, card);
        phase->setObjectName(QStringLiteral("live.phase"));
        auto* cue = textLabel({}, AppType::heading(24), QPalette::WindowText, WordWrap::on, card);
        cue->setObjectName(QStringLiteral("live.cue"));
        card->contentLayout()->addWidget(phase);
        card->contentLayout()->addWidget(cue);
        column->addWidget(card);
        // The label is filled now, then again on each stateChanged. `phase` is the connection's
        // context, so updates stop once the label is destroyed.
        showLiveState(model, phase, cue);
        QObject::connect(&model, &AppModel::stateChanged, phase,
            [&model, phase, cue] { showLiveState(model, phase, cue); });
        // Temporary demo replay controls until the live call page exists.
        auto* replay = new QWidget(root);
        auto* replayRow = new QHBoxLayout(replay);
        replayRow->setContentsMargins(0, 0, 0, 0);
        auto* step = new QPushButton(QStringLiteral("Step"), replay);
        step->setObjectName(QStringLiteral("replay.step"));
        setButtonKind(*step, ButtonKind::secondary);
        auto* play = new QPushButton(replay);
        play->setObjectName(QStringLiteral("replay.play"));
        setButtonKind(*play, ButtonKind::primary);
        auto* counter
            = textLabel({}, TextRole::text(), QPalette::WindowText, WordWrap::off, replay);
        counter->setObjectName(QStringLiteral("replay.counter"));
        replayRow->addWidget(step);
        replayRow->addWidget(play);
        replayRow->addWidget(counter);
        replayRow->addStretch();
        // Step is disabled while `replayStepping()` is true and outside the demo. Play is enabled
        // only in the demo, and its text follows `replayPlaying()`.
        const auto showReplay = [&model, step, play, counter] {
            step->setEnabled(!model.replayStepping() && model.state()->isDemo);
            play->setEnabled(model.state()->isDemo);
            play->setText(model.replayPlaying() ? QStringLiteral("Pause replay")
                                                : QStringLiteral("Play replay"));
            counter->setText(
                QStringLiteral("Step %1 of %2").arg(model.replayStep()).arg(DemoReplay::count));
        };
        showReplay();
        // The braced list needs all four member pointers to share one type, so one loop connects
        // them all to the same refresh.
        for (const auto signal :
            { &AppModel::replaySteppingChanged, &AppModel::replayPlayingChanged,
                &AppModel::replayStepChanged, &AppModel::stateChanged })
            QObject::connect(&model, signal, replay, showReplay);
        QObject::connect(
            step, &QPushButton::clicked, replay, [&model] { launch(model.stepReplay()); });
        QObject::connect(play, &QPushButton::clicked, replay, [&model] { model.toggleReplay(); });
        column->addWidget(replay);
        // Each entry pairs a button text with the section it requests, and the object name is
        // chosen from that same section.
        const std::pair<QString, CloudSettingsSection> asks[] = {
            { QStringLiteral("Provider settings"), CloudSettingsSection::provider },
            { QStringLiteral("Spending limits"), CloudSettingsSection::spendingLimits },
        };
        for (const auto& [text, section] : asks) {
            auto* button = new QPushButton(text, root);
            setButtonKind(*button, ButtonKind::secondary);
            button->setObjectName(section == CloudSettingsSection::provider
                    ? QStringLiteral("ask.provider")
                    : QStringLiteral("ask.spendingLimits"));
            // The callback is copied into each lambda, so it lives as long as that button's
            // connection.
            QObject::connect(button, &QPushButton::clicked, root,
                [openCloudSettings, section] { openCloudSettings(section); });
            column->addWidget(button, 0, Qt::AlignLeft);
        }
    } else if (page == WorkspacePage::settings) {
        // These two identities are the strings the window scrolls to for the provider and spending
        // limits sections.
        column->addWidget(
            settingsSection(QStringLiteral("AI provider"), QStringLiteral("provider"), root));
        column->addWidget(settingsSection(
            QStringLiteral("Spending limits"), QStringLiteral("spendingLimits"), root));
    }
    // The final stretch keeps the blocks at the top when the page is taller than its content.
    column->addStretch();
    return root;
}

} // namespace norvail
