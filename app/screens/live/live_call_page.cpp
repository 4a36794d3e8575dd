/*
 * Builds the live call page once in the constructor, then keeps it current by running refresh on
 * every model state change. The page column holds the header, the call block, the row of coach and
 * clarity cards, and the learning card, in that order. Each refresh rewrites the header texts,
 * swaps the call block only when the demo flag flips, recounts clarity from the draft coverage of
 * every checkpoint, and rebuilds the claim rows only when their texts or status lines changed. The
 * cached demo flag, clarity count and shown claims let a refresh leave unchanged widgets alone.
 */
#include "app/screens/live/live_call_page.h"

#include "app/design/app_type.h"
#include "app/design/elided_text.h"
#include "app/design/eyebrow.h"
#include "app/design/hairline.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/symbol_mark.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/screens/coach/coach_view.h"
#include "app/screens/coach/coverage_row.h"
#include "app/screens/coach/stage_strip.h"
#include "app/screens/live/replay_panel.h"
#include "core/json/json_coding.h"
#include "core/presentation/record_view_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace norvail {

LiveCallPage::LiveCallPage(AppModel& model, LiveCallDevices devices,
    LiveCallControls::OpenCloudSettings openCloudSettings, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_devices(std::move(devices))
    , m_openCloudSettings(std::move(openCloudSettings))
{
    setObjectName(QStringLiteral("page.live"));
    setProperty("scrollIdentity", QStringLiteral("live"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(Spacing::page);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(Spacing::headlineToText);
    // The names wrap anywhere, so a company of one long word still fits the narrowest page.
    m_company = new ElidedText({}, ElidedText::everyLine, header);
    m_company->setForegroundRole(secondaryStyleRole);
    m_company->setObjectName(QStringLiteral("page.company"));
    headerColumn->addWidget(m_company);
    headerColumn->addWidget(textLabel(QStringLiteral("Good discovery.\nOne question at a time."),
        AppType::heading(45), QPalette::WindowText, WordWrap::on, header));
    m_title = new ElidedText({}, ElidedText::everyLine, header);
    m_title->setFont(TextRole::lead());
    m_title->setObjectName(QStringLiteral("page.title"));
    tint(*m_title, Tint::secondary);
    headerColumn->addWidget(m_title);
    m_column->addWidget(header);

    // The call block is placed by refreshCallBlock at index 1.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(Spacing::sheet);
    auto* coachCard = new Surface(this);
    coachCard->contentLayout()->addWidget(new CoachView(model, CoachLayout::full, coachCard));
    // The coach card takes stretch 1 and the clarity card stretch 0 with a fixed width of 305, so
    // all extra width goes to the coach; both align to the top so neither is stretched in height
    // to match the other.
    cards->addWidget(coachCard, 1, Qt::AlignTop);
    auto* clarityCard = new Surface(this);
    clarityCard->setFixedWidth(305);
    clarityCard->contentLayout()->addWidget(buildClarity());
    cards->addWidget(clarityCard, 0, Qt::AlignTop);
    m_column->addLayout(cards);

    auto* learningCard = new Surface(this);
    learningCard->contentLayout()->addWidget(buildLearning());
    m_column->addWidget(learningCard);
    m_column->addStretch();

    // The direct call fills the header, counts and claims before any state change arrives, and it
    // also places the first call block, since m_callBlockDemo starts empty.
    connect(&model, &AppModel::stateChanged, this, &LiveCallPage::refresh);
    refresh();
}

QWidget* LiveCallPage::buildClarity()
{
    auto* clarity = new QWidget(this);
    auto* column = new QVBoxLayout(clarity);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::panel);
    auto* top = new QHBoxLayout;
    top->addWidget(new Eyebrow(QStringLiteral("Opportunity clarity"), clarity));
    top->addStretch();
    m_clarity = textLabel({}, AppType::heading(25), QPalette::WindowText, WordWrap::off, clarity);
    m_clarity->setObjectName(QStringLiteral("page.clarity"));
    top->addWidget(m_clarity);
    column->addLayout(top);
    // One coverage row per checkpoint, in the same allCases order that refresh uses to gather
    // coverages.
    for (Checkpoint checkpoint : allCases<Checkpoint>())
        column->addWidget(new CoverageRow(m_model, checkpoint, clarity));
    column->addWidget(new Hairline(Qt::Horizontal, clarity));
    column->addWidget(new StageStrip(m_model, clarity));
    auto* note = textLabel(QStringLiteral("Draft coverage helps the conversation. You decide what "
                                          "enters the confirmed record, after the call."),
        TextRole::caption(), QPalette::WindowText, WordWrap::on, clarity);
    tint(*note, Tint::secondary);
    column->addWidget(note);
    return clarity;
}

QWidget* LiveCallPage::buildLearning()
{
    auto* learning = new QWidget(this);
    auto* column = new QVBoxLayout(learning);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::cardRows);
    auto* top = new QHBoxLayout;
    top->addWidget(new Eyebrow(QStringLiteral("What we\u2019re learning"), learning));
    top->addStretch();
    auto* transcript = new QPushButton(QStringLiteral("Open transcript \u2192"), learning);
    setButtonKind(*transcript, ButtonKind::plain);
    transcript->setObjectName(QStringLiteral("page.openTranscript"));
    transcript->setFont(TextRole::footnote());
    tint(*transcript, Tint::blue);
    top->addWidget(transcript);
    column->addLayout(top);
    // The button only switches the workspace page through the model; this page passes nothing
    // along to the transcript.
    connect(transcript, &QPushButton::clicked, this,
        [this] { m_model.setPage(WorkspacePage::transcript); });

    // The claim list and the placeholder share the column; refreshLearning keeps exactly one of
    // them visible.
    m_claimList = new QWidget(learning);
    m_claims = new QVBoxLayout(m_claimList);
    m_claims->setContentsMargins(0, 0, 0, 0);
    m_claims->setSpacing(Spacing::cardRows);
    column->addWidget(m_claimList);

    m_placeholder = new QWidget(learning);
    auto* placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setContentsMargins(0, 0, 0, 0);
    placeholder->addWidget(textLabel(QStringLiteral("The useful details will appear here."),
        AppType::heading(24), QPalette::WindowText, WordWrap::on, m_placeholder));
    auto* second = textLabel(QStringLiteral("Start with the workflow, the friction, and the "
                                            "people closest to the work."),
        TextRole::control(), QPalette::WindowText, WordWrap::on, m_placeholder);
    tint(*second, Tint::secondary);
    placeholder->addWidget(second);
    column->addWidget(m_placeholder);
    return learning;
}

void LiveCallPage::refresh()
{
    ++m_refreshes;
    const OpportunityState& state = *m_model.state();
    const QString company = QString::fromStdString(state.company);
    // The font is set only when eyebrowFont picks a different face, so a refresh with an unchanged
    // company name does not reset it.
    if (const QFont face = eyebrowFont(company); face != m_company->font())
        m_company->setFont(face);
    m_company->setText(uppercased(company));
    m_title->setText(QString::fromStdString(state.title));
    refreshCallBlock();

    // Coverages go into a fixed array of six in allCases order, the shape clarityCount takes.
    std::array<Coverage, 6> coverages {};
    std::size_t index = 0;
    for (Checkpoint checkpoint : allCases<Checkpoint>())
        coverages[index++] = m_model.derived().draftCoverage(checkpoint);
    const int clarity = recordview::clarityCount(coverages);
    // m_clarityCount starts at -1, so the first refresh always writes the label; afterwards it is
    // written only on change, e.g. a count of 4 shows "4/6".
    if (clarity != m_clarityCount) {
        m_clarityCount = clarity;
        m_clarity->setText(QStringLiteral("%1/6").arg(clarity));
    }
    refreshLearning();
}

void LiveCallPage::refreshCallBlock()
{
    const bool demo = m_model.state()->isDemo;
    // With the flag empty at first, the first call always builds a block; afterwards the block is
    // rebuilt only when isDemo flips, so the live call controls survive ordinary state changes,
    // and a flip from false to true deletes them and builds a replay panel.
    if (m_callBlockDemo == demo)
        return;
    m_callBlockDemo = demo;
    // On the first call m_callBlock is still null, and deleting null does nothing.
    delete m_callBlock;
    if (demo)
        m_callBlock = new ReplayPanel(m_model, this);
    else
        m_callBlock = new LiveCallControls(m_model, m_devices, m_openCloudSettings, this);
    // Index 1 places the block between the header and the row of cards.
    m_column->insertWidget(1, m_callBlock);
}

void LiveCallPage::refreshLearning()
{
    const DerivedCache& derived = m_model.derived();
    const std::span<const Claim> shown = recordview::shownClaims(derived.draftClaims());
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Claim& claim : shown)
        rows.emplace_back(claim.text, recordview::claimLine(claim, derived.currentAccepted()));
    // Visibility is set before the equality check, so an empty claim set shows the placeholder
    // even when the rows themselves did not change.
    m_claimList->setVisible(!rows.empty());
    m_placeholder->setVisible(rows.empty());
    // Rows compare by text and status line together; an identical list keeps the existing row
    // widgets.
    if (rows == m_shownClaims)
        return;
    m_shownClaims = rows;
    // takeAt(0) returns null once the layout is empty, which ends the loop; each row widget and
    // its layout item are deleted before the new rows are added.
    while (QLayoutItem* item = m_claims->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [text, status] : rows) {
        auto* entry = new QWidget(m_claimList);
        entry->setObjectName(QStringLiteral("page.claim"));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(Spacing::group);
        // Aligned to the top so the quote mark stays beside the first line when the claim text
        // wraps.
        row->addWidget(
            new SymbolMark(Symbol::quoteOpening, 16, Tint::orange, entry), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(Spacing::snug);
        auto* claimText = textLabel(QString::fromStdString(text), TextRole::text(),
            QPalette::WindowText, WordWrap::on, entry);
        claimText->setObjectName(QStringLiteral("page.claimText"));
        auto* claimStatus = textLabel(QString::fromStdString(status), TextRole::caption(),
            QPalette::WindowText, WordWrap::on, entry);
        claimStatus->setObjectName(QStringLiteral("page.claimStatus"));
        tint(*claimStatus, Tint::secondary);
        texts->addWidget(claimText);
        texts->addWidget(claimStatus);
        // Stretch 1 gives the text column all the width the quote mark leaves.
        row->addLayout(texts, 1);
        m_claims->addWidget(entry);
    }
}

} // namespace norvail

#include "moc_live_call_page.cpp"
