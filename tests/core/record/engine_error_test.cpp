/*
 * Tests EngineError. Each kind must print its case name both through name and through what(). A
 * thrown error caught as std::exception can be recovered with dynamic_cast, and it compares equal
 * only to an error of the same kind.
 */
#include "core/record/engine_error.h"

#include <gtest/gtest.h>

#include <string>

using namespace norvail;

TEST(EngineError, CaseNamesPrintAsDocumented)
{
    using Kind = EngineError::Kind;
    const std::pair<Kind, std::string_view> cases[] = {
        { Kind::invalidSource, "invalidSource" },
        { Kind::staleProposal, "staleProposal" },
        { Kind::unauthorized, "unauthorized" },
        { Kind::staleSelection, "staleSelection" },
        { Kind::stageUnsupported, "stageUnsupported" },
        { Kind::conflictRequiresReview, "conflictRequiresReview" },
        { Kind::deleted, "deleted" },
        { Kind::invalidImport, "invalidImport" },
        { Kind::unsupportedSchema, "unsupportedSchema" },
    };
    for (const auto& [kind, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(name(kind), expected);
        EXPECT_EQ(std::string(EngineError(kind).what()), expected);
    }
}

TEST(EngineError, ThrownErrorsCompareByCase)
{
    try {
        // The error is caught through its std::exception base, so recovering the EngineError is
        // tested as well.
        throw EngineError(EngineError::Kind::staleSelection);
    } catch (const std::exception& error) {
        const auto* engineError = dynamic_cast<const EngineError*>(&error);
        ASSERT_NE(engineError, nullptr);
        EXPECT_EQ(*engineError, EngineError(EngineError::Kind::staleSelection));
        EXPECT_NE(*engineError, EngineError(EngineError::Kind::staleProposal));
    }
}
