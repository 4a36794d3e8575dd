/*
 * Builds the joined test audio from the PocketSphinx LibriVox WAV files and scores recognised text
 * against it. joinedLibrivox reads one file per table entry in table order, converts the 16-bit
 * samples to floats, and records each clip's span in seconds with its transcript. wordErrorRate
 * and wordsInCommon both split text with words and run row-by-row dynamic programming over two
 * vectors.
 */
#include "librivox_clips.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace norvail::test {

namespace {

constexpr const char* folder = "/usr/share/pocketsphinx/test/data/librivox/";
constexpr int rate = 16'000;

struct Clip {
    const char* id;
    const char* transcript;
};

// Clips are joined in this order, and tests pair transcript lines with clips by index.
constexpr Clip clips[] = {
    { "0870",
        "and mister john dashwood had then leisure to consider how much there might be "
        "prudently in his power to do for them" },
    { "0880", "he was not an ill disposed young man" },
    { "0890", "unless to be rather cold hearted and rather selfish is to be ill disposed" },
    { "0920",
        "had he married a more a amiable woman he might have been made still more respectable "
        "than he was" },
    { "0930", "he might even have been made amiable himself" },
};

// 16-bit mono PCM after a 44-byte header, as the test data ships it.
std::vector<std::int16_t> readWave(const std::string& path)
{
    // Reads the whole file. A missing file yields no bytes and so raises the same error as a bad
    // header.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) {
        throw std::runtime_error("missing or unreadable test clip " + path);
    }
    // Samples follow a fixed 44-byte header. An odd trailing byte is dropped by the division, and
    // bytes are copied as native 16-bit values.
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// Splits on whitespace and lower-cases ASCII letters only, so "Amiable" matches "amiable" while
// punctuation stays part of a word.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string word; stream >> word;) {
        std::ranges::transform(word, word.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        result.push_back(word);
    }
    return result;
}

} // namespace

JoinedLibrivox joinedLibrivox()
{
    JoinedLibrivox joined;
    for (const Clip& clip : clips) {
        // Half a second of silence (8000 zero samples) precedes each clip, so the first clip
        // starts at 0.5 s.
        joined.samples.insert(joined.samples.end(), rate / 2, 0.0F);
        const double start = static_cast<double>(joined.samples.size()) / rate;
        for (const std::int16_t sample : readWave(std::string(folder)
                 + "sense_and_sensibility_01_austen_64kb-" + clip.id + ".wav")) {
            // Dividing by 32768 maps -32768 … 32767 into -1 up to just under 1.
            joined.samples.push_back(static_cast<float>(sample) / 32768.0F);
        }
        joined.clips.push_back(
            { start, static_cast<double>(joined.samples.size()) / rate, clip.transcript });
    }
    // Adds one second of silence after the last clip.
    joined.samples.insert(joined.samples.end(), rate, 0.0F);
    return joined;
}

double wordErrorRate(const std::string& reference, const std::string& hypothesis)
{
    const std::vector<std::string> said = words(reference);
    const std::vector<std::string> heard = words(hypothesis);
    // Word edit distance kept in two rows. The first row holds j, the cost of inserting j heard
    // words.
    std::vector<std::size_t> previous(heard.size() + 1);
    std::vector<std::size_t> current(heard.size() + 1);
    for (std::size_t j = 0; j <= heard.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= said.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= heard.size(); ++j) {
            const std::size_t substitution
                = previous[j - 1] + (said[i - 1] == heard[j - 1] ? 0 : 1);
            // Takes the smallest of match-or-substitute, delete a said word, or insert a heard
            // word. For example, "a b c" against "a c" costs 1, a rate of 1/3.
            current[j] = std::min({ substitution, previous[j] + 1, current[j - 1] + 1 });
        }
        std::swap(previous, current);
    }
    // After the last swap the final row sits in previous. An empty reference gives 0 instead of
    // dividing by zero.
    return said.empty() ? 0.0 : static_cast<double>(previous[heard.size()]) / said.size();
}

std::size_t wordsInCommon(const std::string& reference, const std::string& hypothesis)
{
    const std::vector<std::string> said = words(reference);
    const std::vector<std::string> heard = words(hypothesis);
    // Longest common subsequence over words. Column 0 of both rows is never written and stays
    // zero, as the empty prefix needs.
    std::vector<std::size_t> previous(heard.size() + 1);
    std::vector<std::size_t> current(heard.size() + 1);
    for (std::size_t i = 1; i <= said.size(); ++i) {
        for (std::size_t j = 1; j <= heard.size(); ++j)
            current[j] = said[i - 1] == heard[j - 1] ? previous[j - 1] + 1
                                                     : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    return previous[heard.size()];
}

} // namespace norvail::test
