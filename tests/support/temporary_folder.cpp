/*
 * Creates a uniquely named folder under the system temporary folder and removes it, with its
 * contents, on destruction.
 */
#include "tests/support/temporary_folder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace norvail::test {

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp fills XXXXXX in place, so pattern becomes the created path.
    std::string pattern = (std::filesystem::temp_directory_path() / "norvail-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // Errors are swallowed so the destructor never throws.
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace norvail::test
