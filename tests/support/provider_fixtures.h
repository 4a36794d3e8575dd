#pragma once

#include <string>
#include <string_view>

namespace norvail::test {

// The text of a provider body fixture, by its path below the shared "providers" fixture folder
// ("gemini/response-success.json"). Fails the calling test when the file cannot be read.
[[nodiscard]] std::string providerFixture(std::string_view relativePath);

} // namespace norvail::test
