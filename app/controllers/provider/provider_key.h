#pragma once

#include <string>
#include <utility>

namespace norvail {

// Overwrites every byte `text` holds, its spare capacity included, then empties it. The writes
// go through a volatile pointer so that the compiler keeps them although the text dies next.
inline void wipe(std::string& text) noexcept
{
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.capacity(); ++i)
        bytes[i] = 0;
    text.clear();
}

// A provider key in memory: a text that wipes itself when it goes away, so a key read for one
// request or typed into the settings does not linger in freed memory. Plain-text copies made
// from it belong to whoever made them.
class ProviderKey final : public std::string {
public:
    ProviderKey() = default;
    explicit ProviderKey(std::string text) noexcept
        : std::string(std::move(text))
    {
    }
    ProviderKey(const ProviderKey&) = default;
    ProviderKey(ProviderKey&&) noexcept = default;
    ProviderKey& operator=(const ProviderKey& other)
    {
        wipe(*this);
        std::string::operator=(other);
        return *this;
    }
    ProviderKey& operator=(ProviderKey&& other) noexcept
    {
        wipe(*this);
        std::string::operator=(std::move(other));
        return *this;
    }
    ~ProviderKey() { wipe(*this); }
};

} // namespace norvail
