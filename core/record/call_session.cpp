/*
 * Creates a new call session stamped with the wall clock's current time.
 */
#include "core/record/call_session.h"

#include "core/text/text.h"

namespace norvail {

CallSession CallSession::make(std::string id, std::string sourceDescription, bool cloudEnabled,
    bool noticeConfirmed, const WallClock& clock)
{
    CallSession session;
    session.id = std::move(id);
    session.startedAt = clock.now();
    // Only the description is normalised; the id and flags are kept as given.
    session.sourceDescription = normalizedText(sourceDescription);
    session.cloudEnabled = cloudEnabled;
    session.noticeConfirmed = noticeConfirmed;
    return session;
}

} // namespace norvail
