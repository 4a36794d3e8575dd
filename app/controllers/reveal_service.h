#pragma once

#include <filesystem>

namespace norvail {

// Shows a file in the desktop's file manager: selected when it can be, else its folder opened.
// Never runs a command. The screens call it; tests record what they were asked to show.
class RevealService {
public:
    virtual ~RevealService() = default;
    virtual void reveal(const std::filesystem::path& file) = 0;
};

} // namespace norvail
