#pragma once

#include <string>
#include <string_view>

namespace norvail::test {

// The default Claude model.
inline constexpr std::string_view haiku = "claude-haiku-5-5";

// The text of a provider body fixture, by its path below "tests/fixtures/providers"
// ("gemini/response-success.json"). Fails the calling test when the file cannot be read.
[[nodiscard]] std::string providerFixture(std::string_view relativePath);

} // namespace norvail::test
