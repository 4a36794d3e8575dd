#pragma once

#include "core/grounding/analysis_window.h"
#include "core/provider/reasoning_profile.h"
#include "core/record/opportunity_state.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail {

// Everything one model request is built from: a snapshot of the opportunity, the transcript
// pieces to send and the source ids the answer may cite. A plain value; builders copy it freely
// and never change the live record through it.
struct ReasoningInput {
    // Stores every argument as given, except that `expertiseProfile` is cleaned with
    // `ConsultantProfile::sanitized` and left absent when nothing remains of it.
    ReasoningInput(OpportunityState snapshot, AnalysisWindow pieces,
        std::set<std::string> citableIDs, bool isRecap, ReasoningProfile kind,
        std::vector<std::string> shownCues, std::optional<std::string> expertiseProfile,
        std::optional<std::string> draftSession);

    // The opportunity as it stood when the request was prepared.
    OpportunityState state;
    // The pieces this request carries; every window source must be in `allowedIDs`.
    AnalysisWindow window;
    std::set<std::string> allowedIDs;
    // The end-of-call recap request.
    bool recap = false;
    ReasoningProfile profile = ReasoningProfile::full;
    // Texts of cues the consultant was recently shown, in the caller's order.
    std::vector<std::string> recentlyShown;
    // The cleaned expertise profile; absent when there is none.
    std::optional<std::string> consultantProfile;
    // The call a record-draft request covers; absent for every other request.
    std::optional<std::string> draftSessionID;
};

} // namespace norvail
