/*
 * Exercises the prepare-brief record from two sides: its JSON contract and its own checks. A
 * complete sample brief feeds the strict-reading tests, which round-trip it and then strip or
 * corrupt single keys. The same sample also seeds the well-formedness table, where each case edits
 * a fresh copy before isWellFormed is asked. The digest test pins exact hex strings, and the last
 * test checks how an opening question is turned into a model question.
 */
#include "core/record/prepare_brief_json.h"

#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

#include <functional>

using namespace norvail;

static Json completeBrief()
{
    // Every key is filled, including both digests, so the contract helpers have each optional key
    // present to remove; the nameDigest here is the same string the first digest case expects for
    // the name text.
    return parseJSON(R"({
        "id": "BRIEF-1", "opportunityID": "OPP", "sourceKeys": ["brief-b1-1@1", "note-1@2"], "createdAt": 800000500,
        "questions": [{"id": "q1", "checkpoint": "workflow", "text": "How do invoices arrive today?",
                       "learns": "the intake path", "refs": [{"id": "note-1", "revision": 2, "quote": "invoices by email"}]}],
        "likelyFit": {"verdict": "strong", "text": "Intake automation matches the profile."},
        "watchFor": ["Budget owner unknown"], "droppedCount": 1,
        "nameDigest": "6e30a0810c3a0e42", "profileDigest": "8f10807b58d7275"
    })");
}

TEST(PrepareBriefJSON, StrictReading)
{
    const Json complete = completeBrief();
    test::expectRoundTrip<PrepareBrief>(complete);
    test::expectRequiredKeys<PrepareBrief>(complete,
        { "id", "opportunityID", "sourceKeys", "createdAt", "questions", "likelyFit", "watchFor",
            "droppedCount" });
    // nameDigest is left out of both lists and is checked on its own in the next test, where its
    // absence is read as an empty string.
    test::expectOptionalKeys<PrepareBrief>(complete, { "profileDigest" });
    test::expectRequiredKeys<OpeningQuestion>(
        complete.at("questions").at(0), { "id", "checkpoint", "text", "learns", "refs" });
    test::expectRequiredKeys<LikelyFit>(complete.at("likelyFit"), { "verdict", "text" });
    Json badVerdict = complete;
    // A verdict outside the fit table, even a plausible word, must make the whole read throw.
    badVerdict["likelyFit"]["verdict"] = "good";
    EXPECT_THROW((void)decodeJSON<PrepareBrief>(badVerdict), JSONError);
}

TEST(PrepareBriefJSON, MissingNameDigestReadsEmptyAndIsWrittenBack)
{
    Json older = completeBrief();
    older.erase("nameDigest");
    const PrepareBrief brief = decodeJSON<PrepareBrief>(older);
    EXPECT_EQ(brief.nameDigest, "");
    // The empty value is still written, so a brief read without the key gains it on its next
    // write.
    EXPECT_EQ(encodeJSON(brief).at("nameDigest"), "");
    Json wrongType = completeBrief();
    // Absence is tolerated but a wrong type is not.
    wrongType["nameDigest"] = 5;
    EXPECT_THROW((void)decodeJSON<PrepareBrief>(wrongType), JSONError);
}

TEST(PrepareBrief, DigestIsLowerCaseHexWithoutLeadingZeros)
{
    struct Case {
        std::string_view name, text, digest;
    };
    // The last two expected digests are 15 and 14 characters long instead of 16, which is how
    // dropped leading zeros show; the digest is not padded.
    const Case cases[] = {
        { "name text", "Acme Clinics\nIntake pilot", "6e30a0810c3a0e42" },
        { "empty text is the offset basis", "", "cbf29ce484222325" },
        { "non-ascii bytes", "Año nuevo\nPiloto", "4309b226f2ee81a7" },
        { "one leading zero dropped", "x0", "8f10807b58d7275" },
        { "two leading zeros dropped", "x7500", "41157ac45c93f7" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrepareBrief::digest(c.text), c.digest);
    }
}

TEST(PrepareBrief, WellFormedKeepsItsOwnLimits)
{
    const PrepareBrief base = decodeJSON<PrepareBrief>(completeBrief());
    // Copies the sample's first question under a new id, so the cases differ only in question
    // count and ids.
    const auto question = [&](std::string id) {
        OpeningQuestion copy = base.questions.front();
        copy.id = std::move(id);
        return copy;
    };
    struct Case {
        std::string_view name;
        std::function<void(PrepareBrief&)> change;
        bool expected;
    };
    // Each pass appends a plain e and a combining acute accent, three UTF-8 bytes; 200 of them are
    // 600 bytes and 400 scalars, yet the 200-character case passes, so watch-for length is counted
    // in characters.
    const std::string twoHundredAccented = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "e\u0301"; // one character, two scalars
        return text;
    }();
    // Limits shown by the cases: at most five questions with distinct ids, four watch-for texts
    // fail, none may be blank or over 200 characters, and fit text may reach 300 characters;
    // question text length is not checked.
    const Case cases[] = {
        { "sample", [](PrepareBrief&) {}, true },
        { "five questions",
            [&](PrepareBrief& b) {
                b.questions
                    = { question("1"), question("2"), question("3"), question("4"), question("5") };
            },
            true },
        { "six questions",
            [&](PrepareBrief& b) {
                b.questions = { question("1"), question("2"), question("3"), question("4"),
                    question("5"), question("6") };
            },
            false },
        { "repeated question id",
            [&](PrepareBrief& b) {
                b.questions = { question("1"), question("1") };
            },
            false },
        { "four watch-for texts",
            [](PrepareBrief& b) {
                b.watchFor = { "a", "b", "c", "d" };
            },
            false },
        { "blank watch-for text", [](PrepareBrief& b) { b.watchFor = { " \n" }; }, false },
        { "watch-for of 200 characters",
            [&](PrepareBrief& b) { b.watchFor = { twoHundredAccented }; }, true },
        { "watch-for of 201 characters",
            [&](PrepareBrief& b) { b.watchFor = { twoHundredAccented + "x" }; }, false },
        { "fit of 300 characters",
            [](PrepareBrief& b) { b.likelyFit.text = std::string(300, 'f'); }, true },
        { "fit of 301 characters",
            [](PrepareBrief& b) { b.likelyFit.text = std::string(301, 'f'); }, false },
        { "question texts are not judged",
            [](PrepareBrief& b) { b.questions.front().text = std::string(900, 'q'); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one case's edit from leaking into the next.
        PrepareBrief brief = base;
        c.change(brief);
        EXPECT_EQ(brief.isWellFormed(), c.expected);
    }
}

TEST(OpeningQuestion, QuestionCarriesLearnsAsWhy)
{
    const OpeningQuestion opening { "q1", Checkpoint::pain, "What breaks?", "the pain",
        { { "S1", 1, "it breaks" } } };
    // question() drops the id and carries checkpoint, text and refs across, with learns placed
    // last as the model question's reason.
    EXPECT_EQ(opening.question(),
        (ModelQuestion {
            Checkpoint::pain, "What breaks?", { { "S1", 1, "it breaks" } }, "the pain" }));
    // The unknown fit has an empty text, unlike a decoded fit, whose text key is required.
    EXPECT_EQ(LikelyFit::unknown(), (LikelyFit { FitVerdict::unknown, "" }));
}
