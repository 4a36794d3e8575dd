/*
 * Tests ScenarioFolder::load, which reads the ".json" files of one folder into EvaluationScenario
 * values. Small helpers write a minimal valid scenario and reduce results to their ids. The tests
 * then vary file names, sizes and entry types. Only names ending exactly in lowercase ".json" with
 * a nonempty stem are read, in byte order. One bad file fails the whole load, files over 262,144
 * bytes are rejected before parsing, and entries that are not regular files fail with FileError.
 * The last test holds the bundled scenarios to content and size rules.
 */
#include "platform/evaluation/scenario_folder.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "platform/files/atomic_file.h"
#include "tests/support/expect_error.h"
#include "tests/support/temporary_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace norvail {
namespace {

// Builds the smallest scenario the tests need: the given id and one turn with empty expectations.
// The id is what lets ids() tell the loaded files apart.
std::string scenarioText(const std::string& id)
{
    const Json turn = { { "id", "t1" }, { "channel", "meeting" },
        { "text", "We retype every claim." }, { "lullAfter", true },
        { "expect",
            { { "coveredCheckpoints", Json::array() }, { "disputed", Json::array() },
                { "listenIsBest", false } } } };
    return writeJSON(Json { { "id", id }, { "set", "dev" }, { "language", "en" },
        { "theme", "Claims" }, { "company", "Larkspur Mutual" }, { "turns", { turn } } });
}

// Writes the text byte for byte, truncating any earlier content at that path.
void write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps load order, so a comparison checks both which files were read and in what order.
std::vector<std::string> ids(const std::vector<EvaluationScenario>& scenarios)
{
    std::vector<std::string> out;
    for (const EvaluationScenario& scenario : scenarios)
        out.push_back(scenario.id);
    return out;
}

TEST(ScenarioFolder, LoadsOnlyJsonNamesInByteOrder)
{
    test::TemporaryFolder folder;
    for (const char* name : { "b", "a", "A", ".draft" })
        write(folder.path() / fmt::format("{}.json", name), scenarioText(name));
    // These files would fail to parse if read, so the absence of a JSONError shows they are
    // skipped: wrong case, an extra suffix, another extension, and an empty stem.
    write(folder.path() / "readme.JSON", "not read");
    write(folder.path() / "a.json.bak", "not read");
    write(folder.path() / "notes.txt", "not read");
    write(folder.path() / ".json", "not read");
    // Byte order puts '.' (0x2E) before 'A' (0x41) before 'a' (0x61), so the hidden ".draft" comes
    // first and case matters.
    EXPECT_EQ(ids(ScenarioFolder::load(folder.path())),
        (std::vector<std::string> { ".draft", "A", "a", "b" }));
}

TEST(ScenarioFolder, EmptyFolderGivesNothingAndAMissingOneThrows)
{
    test::TemporaryFolder folder;
    EXPECT_TRUE(ScenarioFolder::load(folder.path()).empty());
    // A missing folder surfaces as the standard library's filesystem_error, not as a FileError or
    // EngineError.
    EXPECT_THROW(
        (void)ScenarioFolder::load(folder.path() / "missing"), std::filesystem::filesystem_error);
}

TEST(ScenarioFolder, OneBadFileFailsTheWholeLoad)
{
    test::TemporaryFolder folder;
    for (int i = 0; i < 9; ++i)
        write(folder.path() / fmt::format("s{}.json", i), scenarioText(fmt::format("s{}", i)));
    // One of nine valid files is overwritten with truncated JSON; the load throws instead of
    // returning the other eight.
    write(folder.path() / "s5.json", "{\"id\": \"s5\"");
    EXPECT_THROW((void)ScenarioFolder::load(folder.path()), JSONError);
}

TEST(ScenarioFolder, OversizedFilesAreInvalidImportsBeforeParsing)
{
    test::TemporaryFolder folder;
    // 262,145 bytes is one over the limit. The error kind is invalidImport rather than a JSON
    // error, which shows the size is checked before parsing.
    write(folder.path() / "big.json", std::string(262'145, ' '));
    test::expectErrorKind<EngineError>(
        [&] { return ScenarioFolder::load(folder.path()); }, EngineError::Kind::invalidImport);
    std::filesystem::resize_file(folder.path() / "big.json", 262'144);
    // At the limit the file is read and parsed (and fails as JSON, being blank).
    EXPECT_THROW((void)ScenarioFolder::load(folder.path()), JSONError);
}

TEST(ScenarioFolder, SpecialEntriesFailWithoutHanging)
{
    // Pairs a trace label with a function that makes one special entry at the given path.
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path&);
    };
    const Case cases[] = {
        { "FIFO",
            [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); } },
        { "link to /dev/zero",
            [](const std::filesystem::path& path) {
                // Reading through this link would never reach an end, so the loader must reject it
                // by type before reading.
                std::filesystem::create_symlink("/dev/zero", path);
            } },
        { "subfolder",
            [](const std::filesystem::path& path) { std::filesystem::create_directory(path); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        write(folder.path() / "a.json", scenarioText("a"));
        // The special entry sits beside a valid a.json, so the load fails only because of x.json.
        c.make(folder.path() / "x.json");
        try {
            (void)ScenarioFolder::load(folder.path());
            // A load that returns is a failure; an exception of any other type escapes and fails
            // the test as well.
            ADD_FAILURE() << "loaded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind(), FileError::Kind::notRegularFile);
        }
    }
}

TEST(ScenarioFolder, BundledScenariosAreAllValid)
{
    const std::vector<EvaluationScenario> scenarios
        = ScenarioFolder::load(NORVAIL_BUNDLED_SCENARIOS_DIR);
    // ASSERT stops here if the count is wrong, before the per-scenario checks run.
    ASSERT_EQ(scenarios.size(), 6U);
    std::size_t turns = 0;
    int spanish = 0;
    int declared = 0;
    for (const EvaluationScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.id);
        EXPECT_GE(scenario.turns.size(), 12U);
        EXPECT_LE(scenario.turns.size(), 24U);
        turns += scenario.turns.size();
        spanish += scenario.coachingLanguage() == Language::spanish ? 1 : 0;
        declared += scenario.declaresSpeakers() ? 1 : 0;
        // ASSERT because the lines below dereference expectedRecord.
        ASSERT_TRUE(scenario.expectedRecord);
        EXPECT_FALSE(scenario.expectedRecord->people.empty());
        EXPECT_TRUE(scenario.expectedRecord->outcomeOwner);
        EXPECT_TRUE(scenario.expectedRecord->nextStep);
        EXPECT_TRUE(scenario.expectedRecord->successCriteria);
        EXPECT_FALSE(scenario.expectedRecord->mustNotClaim.empty());
        // A lull every three to five turns.
        std::size_t sinceLull = 0;
        // sinceLull counts the turns since the last lull, including the lull turn itself. For
        // example, lulls after turns 3 and 8 give counts of 3 and 5, both in range. Turns after
        // the final lull are not checked.
        for (const EvaluationScenario::Turn& turn : scenario.turns) {
            ++sinceLull;
            if (turn.lullAfter) {
                EXPECT_GE(sinceLull, 3U) << turn.id;
                EXPECT_LE(sinceLull, 5U) << turn.id;
                sinceLull = 0;
            }
        }
        // Assumes each file is named by its id plus ".json"; 16,384 bytes keeps bundled files far
        // below the loader's 262,144-byte limit.
        EXPECT_LE(std::filesystem::file_size(std::filesystem::path(NORVAIL_BUNDLED_SCENARIOS_DIR)
                      / (scenario.id + ".json")),
            16'384U);
    }
    EXPECT_GE(turns, 100U);
    EXPECT_LE(turns, 120U);
    EXPECT_EQ(spanish, 2);
    EXPECT_EQ(declared, 4);
}

} // namespace
} // namespace norvail
