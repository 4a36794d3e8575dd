#pragma once

#include "core/record/insights.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class LabeledField;
class TintedLabel;

// Edits one recommendation and saves it into the discovery record as a reviewed draft, unless
// the confirmed record or the recommendation's quotes changed since the sheet opened.
class RecommendationReviewView final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* changedText
        = "The record or sources changed. Review a fresh recommendation.";

    RecommendationReviewView(
        AppModel& model, Recommendation recommendation, QWidget* parent = nullptr);

    [[nodiscard]] const Recommendation& recommendation() const noexcept { return m_recommendation; }

private:
    void refresh();
    void save();

    AppModel& m_model;
    Recommendation m_recommendation;
    std::int64_t m_revision;
    LabeledField* m_approach;
    LabeledField* m_review;
    LabeledField* m_value;
    LabeledField* m_validation;
    QPushButton* m_save;
    bool m_saving = false;
};

// The provider's current recommendations, their update, and the review sheet.
class RecommendationsSection final : public QWidget {
    Q_OBJECT
public:
    explicit RecommendationsSection(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] RecommendationReviewView* reviewSheet() const { return m_reviewing.data(); }

private:
    void refresh();
    void rebuildCards(const std::optional<InsightBundle>& insights);
    void review(const Recommendation& recommendation);

    AppModel& m_model;
    QPushButton* m_update;
    TintedLabel* m_status;
    TintedLabel* m_scope;
    TintedLabel* m_stale;
    QVBoxLayout* m_cards;
    std::optional<std::optional<InsightBundle>> m_shownInsights;
    QPointer<RecommendationReviewView> m_reviewing;
};

} // namespace norvail
