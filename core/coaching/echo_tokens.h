#pragma once

#include "core/text/text_hash.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// How the echo guard turns text into tokens: folded, then split into words, with the foldings of
// the stretches met so far kept for the rest of a call.
namespace norvail::EchoGuard {

// Tokens written one after another into one buffer, so that splitting a long meeting text
// allocates per text rather than per word.
class TokenList {
public:
    [[nodiscard]] std::size_t size() const noexcept { return m_ends.size(); }
    [[nodiscard]] std::string_view operator[](std::size_t i) const noexcept
    {
        const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_buffer).substr(begin, m_ends[i] - begin);
    }
    // The token being built gets `piece` added; `close` ends it, when it has any text.
    void extend(std::string_view piece) { m_buffer.append(piece); }
    void extend(char c) { m_buffer.push_back(c); }
    void close()
    {
        const std::size_t last = m_ends.empty() ? 0 : m_ends.back();
        if (m_buffer.size() > last)
            m_ends.push_back(m_buffer.size());
    }
    // Drops an unfinished token and everything from token `count` on.
    void truncate(std::size_t count)
    {
        if (count < m_ends.size())
            m_ends.resize(count);
        m_buffer.resize(m_ends.empty() ? 0 : m_ends.back());
    }

private:
    std::string m_buffer;
    std::vector<std::size_t> m_ends;
};

// The tokens of a stretch folded on its own, kept as the pieces it adds to the token being
// built and the places where it ends a token (the first may end the token the stretch continues),
// so that a stretch met again is not folded again.
struct Folding {
    std::string pieces;
    std::vector<std::size_t> ends;

    void extend(std::string_view piece) { pieces.append(piece); }
    void extend(char c) { pieces.push_back(c); }
    void close() { ends.push_back(pieces.size()); }
    // Adds the same tokens to `out` as folding the stretch there would; the last token stays open.
    void replay(TokenList& out) const { replay(0, pieces.size(), 0, ends.size(), out); }
    // The pieces from `from` to `to`, ending a token at ends `firstEnd` to `lastEnd`.
    void replay(std::size_t from, std::size_t to, std::size_t firstEnd, std::size_t lastEnd,
        TokenList& out) const
    {
        const std::string_view all(pieces);
        for (std::size_t i = firstEnd; i < lastEnd; ++i) {
            out.extend(all.substr(from, ends[i] - from));
            out.close();
            from = ends[i];
        }
        out.extend(all.substr(from, to - from));
    }
};

// Folding of stretches by their text, kept for one call; a stretch's tokens do not depend on its
// neighbours.
using StretchMemo = std::unordered_map<std::string, Folding, TextHash, std::equal_to<>>;

// Adds the tokens of `text` to `out` until it holds `limit` tokens, then closes the last one.
// Stretches kept in `memo` (when given) are not folded again, and the short ones folded are kept
// there.
void appendTokens(std::string_view text, std::size_t limit, StretchMemo* memo, TokenList& out);

// The token texts of `list`, in order.
[[nodiscard]] std::vector<std::string> texts(const TokenList& list);

} // namespace norvail::EchoGuard
