/*
 * Checks the text the pickers and name fields show. That covers agreement, stage and language
 * labels, the retention choices built around a stored period, the name acceptance rule with its
 * length notes, and locale-formatted source dates.
 */
#include "core/presentation/opportunity_name_rule.h"
#include "core/presentation/picker_labels.h"
#include "core/presentation/source_date_text.h"

#include <gtest/gtest.h>

#include <string>

namespace norvail {
namespace {

TEST(PickerLabels, OptionsReadAsTheConsultantSeesThem)
{
    EXPECT_EQ(agreementLabel(Agreement::proposed), "Proposed");
    EXPECT_EQ(agreementLabel(Agreement::cancelled), "Cancelled");
    // Stage options pair the stage name with its aim, and language labels are written in the
    // language itself.
    EXPECT_EQ(stageOptionLabel(Stage::lead), "Lead · Explore the interest");
    EXPECT_EQ(stageOptionLabel(Stage::validation), "Stage 0 · Structured discovery");
    EXPECT_EQ(stageOptionLabel(Stage::decisionReady), "Stage 3 · Ready for a commercial decision");
    EXPECT_EQ(languageLabel(Language::english), "English");
    EXPECT_EQ(languageLabel(Language::spanish), "Español");
}

TEST(PickerLabels, TheRetentionPickerShowsTheStoredPeriod)
{
    // Periods are in days, with 0 meaning keep.
    const std::vector<RetentionOption> standard = { { "Keep until I delete them", 0 },
        { "7 days", 7 }, { "30 days", 30 }, { "90 days", 90 } };
    const struct {
        const char* name;
        std::int64_t stored;
        std::vector<RetentionOption> options;
        std::size_t current;
    } cases[] = {
        { "absent or keep", 0, standard, 0 },
        { "a standard period", 30, standard, 2 },
        { "below one day removes nothing", -3, standard, 0 },
        { "one day", 1,
            { { "Keep until I delete them", 0 }, { "1 day", 1 }, { "7 days", 7 }, { "30 days", 30 },
                { "90 days", 90 } },
            1 },
        { "between two choices", 14,
            { { "Keep until I delete them", 0 }, { "7 days", 7 }, { "14 days", 14 },
                { "30 days", 30 }, { "90 days", 90 } },
            2 },
        { "longer than every choice", 365,
            { { "Keep until I delete them", 0 }, { "7 days", 7 }, { "30 days", 30 },
                { "90 days", 90 }, { "365 days", 365 } },
            4 },
    };
    // A stored zero or negative period selects the keep option, and a standard period selects its
    // own entry. Any other period is inserted in ascending order, so 14 lands between 7 and 30 at
    // index 2 and 365 is appended last at index 4.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const RetentionChoices choices = retentionChoices(row.stored);
        EXPECT_EQ(choices.options, row.options);
        EXPECT_EQ(choices.current, row.current);
    }
}

TEST(OpportunityName, AcceptedExactlyWhenARenameWouldBe)
{
    // Exactly at the limits, 200 for company and 400 for title; one character more is refused.
    const std::string company200(200, 'c');
    const std::string title400(400, 't');
    const struct {
        std::string company;
        std::string title;
        bool acceptable;
    } cases[] = {
        { "Acme", "Intake triage", true },
        { "  Acme  ", "Intake", true },
        { company200, title400, true },
        { company200 + "c", "Intake", false },
        { "Acme", title400 + "t", false },
        { " \n\t", "Intake", false },
        { "Acme", "", false },
        // 200 characters of two code points each (e + combining acute) still fit.
        { [] {
             // This makes six hundred bytes but two hundred accented characters, so the limit is
             // not counted in bytes.
             std::string text;
             for (int i = 0; i < 200; ++i)
                 text += "e\u0301";
             return text;
         }(),
            "Intake", true },
    };
    // Padded Acme passes while a company of only whitespace and an empty title fail. The sizes in
    // the failure message are bytes, not counted characters.
    for (const auto& row : cases)
        EXPECT_EQ(nameIsAcceptable(row.company, row.title), row.acceptable)
            << row.company.size() << "/" << row.title.size();
}

TEST(NameLengthNote, CountsNearAndPastTheLimit)
{
    // The note appears from 180 characters, and past 200 it adds the request to shorten.
    EXPECT_EQ(companyLengthNote(std::string(179, 'c')), std::nullopt);
    EXPECT_EQ(companyLengthNote(std::string(180, 'c')), "Company: 180 of 200 characters.");
    EXPECT_EQ(companyLengthNote(std::string(201, 'c')),
        "Company: 201 of 200 characters. Shorten it to save.");
    // Counted as stored: an accent typed as two code points is one character.
    EXPECT_EQ(titleLengthNote(std::string(399, 't') + "e\u0301"), "Title: 400 of 400 characters.");
    // Names well under the limits give no notes; otherwise the notes are joined by a newline,
    // company first.
    EXPECT_EQ(nameLengthNotes("Acme", "Intake"), "");
    EXPECT_EQ(nameLengthNotes(std::string(201, 'c'), std::string(390, 't')),
        "Company: 201 of 200 characters. Shorten it to save.\nTitle: 390 of 400 characters.");
}

TEST(SourceDate, YearMonthDayHourAndMinuteInTheLocale)
{
    // 2026-03-04 15:07:00 UTC.
    const Date date = 1772636820.0 - unixEpochOffset;
    // Date counts from a different epoch than Unix time, hence the subtraction above. Setting TZ
    // to UTC makes the local time the format shows equal to that UTC instant.
    setenv("TZ", "UTC", 1);
    tzset();
    // en_US uses a 12-hour clock with PM and de_DE a 24-hour clock, so the same moment reads 3:07
    // PM in one and 15:07 in the other.
    const SourceDateFormat englishFormat("en_US");
    const std::string english = englishFormat.text(date);
    EXPECT_NE(english.find("Mar"), std::string::npos) << english;
    EXPECT_NE(english.find("2026"), std::string::npos) << english;
    EXPECT_NE(english.find("3:07"), std::string::npos) << english;
    EXPECT_NE(english.find("PM"), std::string::npos) << english;
    const std::string german = SourceDateFormat("de_DE").text(date);
    EXPECT_NE(german.find("15:07"), std::string::npos) << german;
    EXPECT_EQ(german.find("PM"), std::string::npos) << german;
    // One format serves every row: a second date from the same format is its own.
    const std::string later = englishFormat.text(date + 86'400.0 * 31);
    // Thirty-one days after early March lands in April at the same time of day.
    EXPECT_NE(later.find("Apr"), std::string::npos) << later;
    EXPECT_NE(later.find("3:07"), std::string::npos) << later;
}

} // namespace
} // namespace norvail
