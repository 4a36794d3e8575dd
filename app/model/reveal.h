#pragma once

#include <filesystem>

namespace norvail {

// Shows a file in the desktop's file manager: selected when it exists, else its folder opened.
// Never runs a shell.
class RevealService {
public:
    virtual ~RevealService() = default;
    virtual void reveal(const std::filesystem::path& file) = 0;
};

} // namespace norvail
