#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Whether a company and a title can be stored as an opportunity's name: each non-blank, the
// company within 200 characters and the title within 400 (counted untrimmed), the same test a
// rename passes, so a name created can always be saved back.
namespace norvail {

[[nodiscard]] bool nameIsAcceptable(std::string_view company, std::string_view title);

// The note under a name field while it is typed: nothing until the text comes within a tenth of
// its limit, then "Company: 185 of 200 characters.", and past the limit the same count with
// " Shorten it to save." `field` names the field ("Company", "Title").
[[nodiscard]] std::optional<std::string> nameLengthNote(
    std::string_view field, std::string_view text, std::size_t limit);
[[nodiscard]] std::optional<std::string> companyLengthNote(std::string_view company);
[[nodiscard]] std::optional<std::string> titleLengthNote(std::string_view title);
// The company's note, then the title's, one a line; empty when neither has one.
[[nodiscard]] std::string nameLengthNotes(std::string_view company, std::string_view title);

} // namespace norvail
