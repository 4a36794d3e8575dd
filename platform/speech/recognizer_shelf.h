#pragma once

#include "platform/speech/recognizer.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Loaded recognisers of one model kept between calls. Loading a model takes seconds and a call
// needs one recogniser per channel, so while the consultant may start a call the shelf holds
// enough of them loaded, lends them to the call's sessions and takes them back, reset, when the
// sessions end. Thread-safe: filled on a loading thread, lent on the capture strand, given back
// wherever a session ends.
namespace norvail {

class RecognizerShelf : public std::enable_shared_from_this<RecognizerShelf> {
public:
    using Load = std::function<std::unique_ptr<Recognizer>()>;

    // `size`: how many recognisers one call uses.
    static std::shared_ptr<RecognizerShelf> make(std::size_t size, Load load);

    // Keeps recognisers from now on and loads, in the calling thread, as many as the shelf
    // lacks (those lent out count as held). A load that fails leaves the shelf short; a call
    // then loads its own.
    void keep();
    // Frees the idle recognisers and, from now on, those given back.
    void letGo();
    // A recogniser for one session: an idle one (waiting for one being loaded), else one
    // loaded now. Throws what loading throws.
    [[nodiscard]] std::unique_ptr<Recognizer> lend();

    // Recognisers loaded so far, and those on the shelf now.
    [[nodiscard]] std::size_t loads() const;
    [[nodiscard]] std::size_t idle() const;

private:
    class Lent;

    RecognizerShelf(std::size_t size, Load load);
    [[nodiscard]] std::unique_ptr<Recognizer> loadOne();
    void giveBack(std::unique_ptr<Recognizer> recognizer);

    const std::size_t m_size;
    const Load m_load;
    mutable std::mutex m_lock;
    std::condition_variable m_loaded;
    std::vector<std::unique_ptr<Recognizer>> m_idle;
    std::size_t m_lent = 0;
    std::size_t m_loading = 0;
    std::size_t m_loads = 0;
    bool m_keeping = false;
};

} // namespace norvail
