#include "core/record/call_session.h"

namespace norvail {

CallSession CallSession::make(std::string id, std::string sourceDescription, bool cloudEnabled,
    bool noticeConfirmed, const WallClock& clock)
{
    CallSession session;
    session.id = std::move(id);
    session.startedAt = clock.now();
    session.sourceDescription = std::move(sourceDescription);
    session.cloudEnabled = cloudEnabled;
    session.noticeConfirmed = noticeConfirmed;
    return session;
}

} // namespace norvail
