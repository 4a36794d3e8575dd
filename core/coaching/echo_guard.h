#pragma once

#include "core/record/source.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Recognises a microphone line that only repeats what the meeting channel already transcribed:
// with the meeting audio on the speakers, the microphone picks up the lead's voice too.
namespace norvail::EchoGuard {

// A microphone line needs at least this many tokens to be judged at all.
inline constexpr std::size_t minimumTokens = 4;
// Share of the microphone tokens that must appear, in order, among the meeting tokens.
inline constexpr double minimumCoverage = 0.7;
// Share of the microphone's adjacent token pairs that must also be adjacent in the meeting.
inline constexpr double minimumBigramCoverage = 0.6;
// Seconds added to the end of each meeting line: the sound reaches the microphone late.
inline constexpr double acousticDelay = 0.75;
// Share of the microphone line's capture interval the meeting lines must cover.
inline constexpr double minimumTimeOverlap = 0.5;
// Microphone tokens compared; the meeting side compares ten times as many.
inline constexpr std::size_t maximumTokens = 600;
inline constexpr std::size_t maximumMeetingTokens = 6'000;

// Folded tokens of the lines judged in a call by source id and revision, so that each revision
// is folded once however many microphone lines it is compared with (a revision's text never
// changes), with the folding of the words met so far. The caller keeps one per call beside the
// call's state, never in the record, and drops or clears it when the call ends.
class TokenCache {
public:
    TokenCache();
    ~TokenCache();
    TokenCache(TokenCache&&) noexcept;
    TokenCache& operator=(TokenCache&&) noexcept;
    TokenCache(const TokenCache&) = delete;
    TokenCache& operator=(const TokenCache&) = delete;

    // Source revisions whose tokens are kept.
    [[nodiscard]] std::size_t size() const noexcept;
    void clear() noexcept;

    struct Entries;

private:
    friend bool isProbableEcho(const Source&, const std::vector<const Source*>&, TokenCache&);
    friend std::vector<std::string> tokens(std::string_view, std::size_t, TokenCache&);
    std::unique_ptr<Entries> m_entries;
};

// True when `line`, a finalized microphone line not yet flagged, repeats the finalized meeting
// lines of `against` that overlap it in time (same opportunity, same call when both name one):
// their intervals cover at least half of its own, and its tokens appear in order and in pairs
// among theirs. False for any other line, for a line of fewer than four tokens, and whenever
// capture times are missing.
[[nodiscard]] bool isProbableEcho(const Source& line, const std::vector<Source>& against);
// The same judgement, taking the meeting lines' tokens from `cache` and keeping there those it
// had to fold.
[[nodiscard]] bool isProbableEcho(
    const Source& line, const std::vector<Source>& against, TokenCache& cache);
// The same judgement over pointers to the meeting lines, such as the ordered latest revisions of
// a source index; none may be null.
[[nodiscard]] bool isProbableEcho(
    const Source& line, const std::vector<const Source*>& against, TokenCache& cache);

} // namespace norvail::EchoGuard
