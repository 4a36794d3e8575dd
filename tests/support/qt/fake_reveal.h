#pragma once

#include "app/controllers/reveal_service.h"

#include <filesystem>
#include <vector>

namespace norvail::test {

// Records every file it was asked to show.
class FakeReveal final : public RevealService {
public:
    std::vector<std::filesystem::path> revealed;

    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
};

} // namespace norvail::test
