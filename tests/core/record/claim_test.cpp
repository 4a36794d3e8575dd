/*
 * Tests claims, proposals and review groups: makeClaim's identifier rule, their exact JSON forms
 * and strict decoding. sampleProposal supplies one add proposal that the tests copy and change.
 * Decoding refuses enum strings outside their tables, wrongly typed values and missing keys, but
 * skips unknown keys. Equality takes in a proposal's revision and the order of proposals inside a
 * group.
 */
#include "core/record/claim_json.h"

#include <gtest/gtest.h>

using namespace norvail;

// A filled-in add proposal with no targetClaimID; it encodes to eight keys, which the add test
// counts on.
static Proposal sampleProposal()
{
    Proposal proposal;
    proposal.id = "P1";
    proposal.revision = 2;
    proposal.opportunityID = "OPP";
    proposal.generation = "GEN";
    proposal.baseAcceptedRevision = 3;
    proposal.baseWorkingRevision = 7;
    proposal.operation = ProposalOperation::add;
    // The trailing "C1" fixes the claim id, so encodings of this proposal compare exactly.
    proposal.claim = makeClaim(1, Checkpoint::pain, "Invoices are retyped by hand",
        { { "S1", 1, "retyped" } }, Attribution::customerReport, true, "C1");
    return proposal;
}

TEST(Claim, ConstructorGivesAFreshUpperCaseIdOnlyWhenNoneIsGiven)
{
    const Claim fresh = makeClaim(1, Checkpoint::workflow, "t", {}, Attribution::unknown, false);
    // With no id argument, makeClaim generates a UUID string with only upper-case hex letters, and
    // a different one on each call.
    EXPECT_TRUE(isUUIDString(fresh.id));
    EXPECT_EQ(fresh.id.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(
        makeClaim(1, Checkpoint::workflow, "t", {}, Attribution::unknown, false).id, fresh.id);
    // A given id is used exactly as passed.
    EXPECT_EQ(
        makeClaim(1, Checkpoint::workflow, "t", {}, Attribution::unknown, false, "C9").id, "C9");
}

TEST(ClaimJSON, ClaimWithEmptyRefsWritesAnEmptyArray)
{
    const Claim claim = makeClaim(
        4, Checkpoint::ownership, "Dana signs", {}, Attribution::sellerAssumption, false, "C");
    // refs is written even when empty, as [], and the keys come out sorted.
    EXPECT_EQ(encodeJSONText(claim),
        R"({"attribution":"sellerAssumption","checkpoint":"ownership","id":"C","refs":[],"revision":4,"sufficient":false,"text":"Dana signs"})");
    EXPECT_EQ(decodeJSONText<Claim>(encodeJSONText(claim)), claim);
}

TEST(ProposalJSON, AddWritesNoTargetAndTargetsRoundTrip)
{
    const Proposal add = sampleProposal();
    const Json json = encodeJSON(add);
    // An add has no target, so targetClaimID is left out rather than written as null, leaving the
    // other eight keys.
    EXPECT_FALSE(json.contains("targetClaimID"));
    EXPECT_EQ(json.size(), 8u);
    EXPECT_EQ(decodeJSON<Proposal>(json), add);

    Proposal replace = add;
    replace.operation = ProposalOperation::replace;
    replace.targetClaimID = "C0";
    // A replace carries its target, which round-trips both through Json values and through text.
    EXPECT_EQ(encodeJSON(replace)["targetClaimID"], "C0");
    EXPECT_EQ(decodeJSONText<Proposal>(encodeJSONText(replace)), replace);

    Json withNull = json;
    // An explicit null target decodes as absent, the same as a missing key.
    withNull["targetClaimID"] = nullptr;
    EXPECT_EQ(decodeJSON<Proposal>(withNull).targetClaimID, std::nullopt);
}

TEST(ProposalJSON, StrictReading)
{
    const Json base = encodeJSON(sampleProposal());
    struct Case {
        std::string_view name;
        Json document;
    };
    // with sets a value at a JSON pointer in a copy of base, so nested fields such as
    // /claim/checkpoint can be broken one at a time.
    auto with = [&](std::string_view pointer, Json value) {
        Json document = base;
        document[Json::json_pointer(std::string(pointer))] = std::move(value);
        return document;
    };
    // without removes one top-level key from a copy of base.
    auto without = [&](std::string_view key) {
        Json document = base;
        document.erase(std::string(key));
        return document;
    };
    // Every case must fail to decode. Enum strings match exactly, so "CustomerReport" fails on
    // case alone. Numbers are not read from text, booleans not from integers, and claim must be an
    // object.
    const Case cases[] = {
        { "operation outside its table", with("/operation", "merge") },
        { "checkpoint outside its table", with("/claim/checkpoint", "budget") },
        { "attribution outside its table", with("/claim/attribution", "CustomerReport") },
        { "revision as text", with("/revision", "2") },
        { "sufficient as number", with("/claim/sufficient", 1) },
        { "target as number", with("/targetClaimID", 5) },
        { "citation without quote",
            [&] {
                Json document = base;
                document["claim"]["refs"][0].erase("quote");
                return document;
            }() },
        { "missing generation", without("generation") },
        { "missing claim", without("claim") },
        { "claim is an array", with("/claim", Json::array()) },
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the case in any failure message.
        SCOPED_TRACE(c.name);
        EXPECT_THROW((void)decodeJSON<Proposal>(c.document), JSONError);
    }
    Json extra = base;
    // An unknown key is not an error: it is skipped and the decoded proposal equals the sample.
    extra["comment"] = "ignored";
    EXPECT_EQ(decodeJSON<Proposal>(extra), sampleProposal());
}

TEST(Proposal, EqualityCoversRevisionAndOrder)
{
    Proposal second = sampleProposal();
    // Only the revision differs, and that alone makes the proposals unequal.
    second.revision = 3;
    EXPECT_NE(second, sampleProposal());

    Proposal other = sampleProposal();
    other.id = "P2";
    const ReviewGroup group { { sampleProposal(), other } };
    const ReviewGroup reversed { { other, sampleProposal() } };
    // A review group keeps its proposals in order, so the same two proposals reversed compare
    // unequal.
    EXPECT_NE(group, reversed);
    EXPECT_EQ(decodeJSONText<ReviewGroup>(encodeJSONText(group)), group);
    // An empty object lacks the group's contents and must fail to decode.
    EXPECT_THROW((void)decodeJSONText<ReviewGroup>("{}"), JSONError);
}
