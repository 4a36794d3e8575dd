/*
 * Reads a provider body fixture whole, in binary mode, from the providers folder under the build's
 * fixtures directory; an unreadable file adds a test failure and returns an empty string.
 */
#include "tests/support/provider_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace norvail::test {

std::string providerFixture(std::string_view relativePath)
{
    const std::filesystem::path path
        = std::filesystem::path(NORVAIL_FIXTURES_DIR) / "providers" / relativePath;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "missing fixture " << path;
        return {};
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace norvail::test
