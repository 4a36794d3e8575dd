#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The five LibriVox clips of Debian's pocketsphinx-testdata, joined with pauses, as 16 kHz
// mono samples, with where each clip lies and what is said in it.
namespace norvail::test {

struct LibrivoxClip {
    double start = 0; // seconds from the start of the joined audio
    double end = 0;
    std::string transcript;
};

struct JoinedLibrivox {
    std::vector<float> samples; // 16 kHz, -1 … 1
    std::vector<LibrivoxClip> clips;
};

// Half a second of silence before each clip and one second after the last. Throws
// std::runtime_error when the clips are not installed.
[[nodiscard]] JoinedLibrivox joinedLibrivox();

// Word error rate of `hypothesis` against `reference` (words split on spaces, compared after
// lower-casing ASCII): edit distance ÷ reference words.
[[nodiscard]] double wordErrorRate(const std::string& reference, const std::string& hypothesis);

// How many words of `reference` `hypothesis` holds in the same order (compared as above): the
// longest run of them both share, gaps allowed.
[[nodiscard]] std::size_t wordsInCommon(
    const std::string& reference, const std::string& hypothesis);

} // namespace norvail::test
