#pragma once

#include "core/grounding/analysis_window.h"
#include "core/provider/coach_contract.h"
#include "core/provider/gemini_error.h"
#include "core/provider/reasoning_input.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "tests/support/expect_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What the tests of the post-call request contracts (record draft, preparation) share: the
// input whose window is given piece by piece, the refusal check, the instruction text check
// and the per-piece character limit. Header-only so no target has to list it.
namespace norvail::test {

// A contract builder: `CoachRequest::draftContract`, `CoachRequest::prepareContract`.
using ContractOf = CoachContract (*)(const ReasoningInput&);

// The `profile` input over `state` whose window is `pieces` and which may cite `allowed`; no
// recap, no shown cues.
inline ReasoningInput windowInput(const OpportunityState& state, std::vector<Source> pieces,
    std::set<std::string> allowed, ReasoningProfile profile,
    std::optional<std::string> consultantProfile = std::nullopt,
    std::optional<std::string> draftSession = std::nullopt)
{
    return ReasoningInput(state, AnalysisWindow { .sources = std::move(pieces), .keys = {} },
        std::move(allowed),
        /*isRecap=*/false, profile, {}, std::move(consultantProfile), std::move(draftSession));
}

// `contract` refuses `input` with `kind`.
template <typename Error>
void expectContractRefused(
    ContractOf contract, const ReasoningInput& input, typename Error::Kind kind)
{
    expectErrorKind<Error>([&] { return contract(input); }, kind);
}

// The instructions are `expected` exactly, of `bytes` bytes and `lineFeeds` line feeds.
inline void expectInstructions(
    const std::string& text, const std::string& expected, std::size_t bytes, long lineFeeds)
{
    EXPECT_EQ(text.size(), bytes);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lineFeeds);
    EXPECT_EQ(text, expected);
}

// A piece of 16,000 characters is sent; one of 16,001 is refused as too large. `inputOf` makes
// the input of one piece of the given text.
template <typename InputOf> void expectPieceLimit(ContractOf contract, InputOf inputOf)
{
    EXPECT_NO_THROW((void)contract(inputOf(std::string(16'000, 'x'))));
    // A combining accent adds bytes, not characters; one more letter is one character too many.
    EXPECT_NO_THROW((void)contract(inputOf(std::string(15'999, 'x') + "e\u0301")));
    expectContractRefused<GeminiError>(
        contract, inputOf(std::string(16'001, 'x')), GeminiError::Kind::contextTooLarge);
}

} // namespace norvail::test
