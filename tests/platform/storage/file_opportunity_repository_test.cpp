/*
 * Checks that FileOpportunityRepository loads nothing from a missing file, and that saving creates
 * missing parent folders as 0700 and the file as 0600. It also checks that loading refuses a
 * record whose schema version is not 1, while decoding errors in a schema-1 file surface as
 * JSONError.
 */
#include "platform/storage/file_opportunity_repository.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"

#include "tests/support/fake_clock.h"
#include "tests/support/file_mode.h"
#include "tests/support/sample_state.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace norvail;

using norvail::test::fileMode;

TEST(FileOpportunityRepository, MissingFileLoadsNothingAndSaveCreatesPrivateFolders)
{
    test::TemporaryFolder root;
    const auto file = root.path() / "a" / "b" / "opportunity.json";
    FileOpportunityRepository repository(file);
    EXPECT_EQ(repository.load(), std::nullopt);

    const OpportunityState state = test::fullSampleState();
    repository.save(state);
    EXPECT_EQ(fileMode(root.path() / "a"), 0700u);
    EXPECT_EQ(fileMode(root.path() / "a" / "b"), 0700u);
    EXPECT_EQ(fileMode(file), 0600u);
    EXPECT_EQ(repository.load(), state);
    // A fresh repository over the same path reads the same state, so the state came from disk.
    EXPECT_EQ(FileOpportunityRepository(file).load(), state);
}

TEST(FileOpportunityRepository, RefusesOtherSchemasAndPassesDecodingFailuresOn)
{
    test::TemporaryFolder root;
    const auto file = root.path() / "opportunity.json";
    FileOpportunityRepository repository(file);
    OpportunityState future = test::fullSampleState();
    future.schemaVersion = 2;
    // Saving does not check the version; only loading refuses it, with unsupportedSchema.
    repository.save(future);
    try {
        (void)repository.load();
        FAIL() << "schema 2 was loaded";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.kind(), EngineError::Kind::unsupportedSchema);
    }
    // This has the supported version but none of the other fields, so decoding throws JSONError.
    std::ofstream(file) << "{\"schemaVersion\": 1}";
    EXPECT_THROW((void)repository.load(), JSONError);
}
