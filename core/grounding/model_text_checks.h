#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// The lexical grounding checks of model-written text: its numbers must be among those of its
// evidence, and it must not introduce names, weekdays or months that the evidence lacks.
namespace norvail {

// Every number token of the text: digits, optionally followed by groups of "." or "," and more
// digits, not touching a letter, digit or underscore. Tokens are compared as text, so 1,200 and
// 1200 differ. Any Unicode decimal digit counts.
[[nodiscard]] std::set<std::string> numericValues(std::string_view text);

// Model text adds no number of its own: every number of `numbers` is among `known`.
[[nodiscard]] bool numbersWithin(
    const std::set<std::string>& numbers, const std::set<std::string>& known);
// Every number token of `text` occurs among the number tokens of `known`.
[[nodiscard]] bool numbersWithin(std::string_view text, std::string_view known);

// The words of `text` that look like specifics and do not occur among the words of `known`
// (compared lower-cased), as written and in text order. A specific is a capitalised word that
// does not open a sentence (the pronoun I and its contractions excepted), or an English or
// Spanish weekday or month name wherever it stands. Empty when there is none.
[[nodiscard]] std::vector<std::string> introducedSpecifics(
    std::string_view text, std::string_view known);

} // namespace norvail
