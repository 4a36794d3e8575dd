// Arbitrary bytes as a stored payload and as a backup file. Either is refused with the decoder's
// or the engine's error, or gives a record that writes and reads back equal; a restored copy
// is a separate record the engine can work on. The list row of a payload agrees with the record.
#include "core/engine/opportunity_engine.h"
#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state.h"
#include "core/storage/backup_archive.h"
#include "core/storage/opportunity_payload.h"
#include "core/storage/opportunity_summary.h"
#include "tests/support/fake_clock.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace norvail;

// The list row agrees with the whole decode: the same row, or the same error; a row where the
// whole decode fails only for a well-formed document (damage inside a list or nested record).
static void checkSummary(std::string_view bytes)
{
    std::optional<OpportunitySummary> row;
    std::string rowError;
    try {
        row = OpportunityPayload::decodeSummary(bytes);
    } catch (const JSONError& error) {
        rowError = error.what();
    }
    try {
        const OpportunityState state = OpportunityPayload::decode(bytes);
        const std::optional<OpportunitySummary> whole
            = state.deleted ? std::nullopt : std::optional(summaryOf(state));
        if (!rowError.empty() || row != whole)
            std::abort();
    } catch (const JSONError& error) {
        if (!rowError.empty() && rowError != error.what())
            std::abort();
        if (rowError.empty()) {
            try {
                (void)parseJSON(bytes);
            } catch (const JSONError&) {
                std::abort();
            }
        }
    }
}

static void checkPayload(std::string_view bytes)
{
    checkSummary(bytes);
    OpportunityState state;
    try {
        state = OpportunityPayload::decodeForLoading(bytes);
    } catch (const JSONError&) {
        return;
    } catch (const EngineError& error) {
        if (error.kind() != EngineError::Kind::unsupportedSchema)
            std::abort();
        return;
    }
    if (state.schemaVersion != OpportunityPayload::supportedSchemaVersion)
        std::abort();
    if (!(OpportunityPayload::decode(OpportunityPayload::encode(state)) == state))
        std::abort();
}

static void checkBackup(std::string_view bytes)
{
    test::SequentialIdentifierSource ids;
    OpportunityState copy;
    try {
        copy = BackupArchive::restoreCopy(bytes, ids);
    } catch (const JSONError&) {
        return;
    } catch (const EngineError& error) {
        if (error.kind() != EngineError::Kind::unsupportedSchema
            && error.kind() != EngineError::Kind::invalidImport)
            std::abort();
        return;
    }
    if (copy.phase != ProcessingPhase::stopped || copy.cue || copy.insights || copy.deleted)
        std::abort();
    for (const Source& source : copy.sources) {
        if (source.opportunityID != copy.id)
            std::abort();
    }
    // The copy saves and loads like any record.
    if (!(OpportunityPayload::decodeForLoading(OpportunityPayload::encode(copy)) == copy))
        std::abort();
    // The engine takes it: a stop is a no-op or applies; any refusal is the engine's own.
    test::FakeWallClock wallClock;
    test::FakeCaptureClock captureClock;
    OpportunityEngine engine(copy, wallClock, captureClock, ids);
    try {
        engine.send(commands::Stop {});
    } catch (const EngineError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkPayload(bytes);
    checkBackup(bytes);
    return 0;
}
