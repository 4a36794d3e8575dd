#pragma once

#include <string>
#include <string_view>

namespace norvail::test {

// The text of a provider body fixture, by its path below "tests/fixtures/providers"
// ("gemini/response-success.json"). Fails the calling test when the file cannot be read.
[[nodiscard]] std::string providerFixture(std::string_view relativePath);

} // namespace norvail::test
