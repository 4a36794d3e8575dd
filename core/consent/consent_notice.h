#pragma once

#include "core/clock/clock.h"
#include "core/consent/consent_vocabulary.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// One published version of the consent notice. Its five texts may hold the placeholder
// "{consultant}", replaced by the consultant's name whenever the notice is shown or sent.
struct ConsentNotice {
    static constexpr std::string_view consultantPlaceholder = "{consultant}";

    std::int64_t version = 1;
    std::string name; // 1 to 60 characters
    std::string shortText; // 1 to 400; "short" in the log file, a reserved word in C++
    std::string details; // 1 to 4,000
    std::string acceptLabel; // 1 to 30
    std::string declineLabel; // 1 to 30
    std::vector<ConsentSignal> signals;
    Date createdAt = 0;

    friend bool operator==(const ConsentNotice&, const ConsentNotice&) = default;

    // The first notice a new consent log holds, version 1, dated `at`.
    [[nodiscard]] static ConsentNotice starter(Date at);

    // `text` with every "{consultant}" replaced by the trimmed `consultant`, or by "your host"
    // when that is empty. Nothing else changes.
    [[nodiscard]] static std::string render(std::string_view text, std::string_view consultant);
};

// The notice with its texts trimmed and its signals made distinct and sorted; throws
// `ConsentError` `invalidNotice` when a text is empty or over its limit, or no signal is left.
// `version` and `createdAt` are copied unchanged.
[[nodiscard]] ConsentNotice normalized(const ConsentNotice& notice);

// True when the five texts and the signal lists are equal; version and date are ignored.
[[nodiscard]] bool sameText(const ConsentNotice& notice, const ConsentNotice& other);

// Throws `invalidNotice` unless the notice equals its normalized form, has a version of at
// least 1 and a finite date.
void validate(const ConsentNotice& notice);

// A copy with every text rendered for `consultant`; for showing and sending only, its lengths
// are not checked.
[[nodiscard]] ConsentNotice rendered(const ConsentNotice& notice, std::string_view consultant);

} // namespace norvail
