// Arbitrary bytes as a stored payload and as a backup file. Either is refused with the decoder's
// or the engine's error, or gives a record that writes and reads back equal; a restored copy
// is a separate record the engine can work on.
#include "core/engine/opportunity_engine.h"
#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state.h"
#include "core/storage/backup_archive.h"
#include "core/storage/opportunity_payload.h"
#include "tests/support/fake_clock.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace norvail;

static void checkPayload(std::string_view bytes)
{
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
