/*
 * Keeps a pool of loaded recognisers of one model, sized for one call. keep fills the pool on the
 * calling thread, and lend hands out an idle recogniser or loads a new one, wrapped in Lent.
 * Lent's destructor returns its recogniser through giveBack, which resets it and shelves it again
 * only while the shelf is keeping and has room. The counters, the idle list and m_keeping share
 * m_lock, and m_loaded wakes lenders waiting on a load in progress.
 */
#include "platform/speech/recognizer_shelf.h"

#include <malloc.h>

#include <utility>

namespace norvail {

// A recogniser lent to one session; it goes back to the shelf when the session lets go of it.
class RecognizerShelf::Lent final : public Recognizer {
public:
    Lent(std::unique_ptr<Recognizer> recognizer, std::weak_ptr<RecognizerShelf> shelf)
        : m_recognizer(std::move(recognizer))
        , m_shelf(std::move(shelf))
    {
    }
    // Lent holds only a weak pointer. When the shelf is already gone the lock fails, and the
    // recogniser is destroyed along with this object.
    ~Lent() override
    {
        if (const std::shared_ptr<RecognizerShelf> shelf = m_shelf.lock())
            shelf->giveBack(std::move(m_recognizer));
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

    [[nodiscard]] int sampleRate() const override { return m_recognizer->sampleRate(); }
    void feed(
        std::span<const std::int16_t> samples, std::vector<RecognizerResult>& results) override
    {
        m_recognizer->feed(samples, results);
    }
    void endUtterance(std::vector<RecognizerResult>& results) override
    {
        m_recognizer->endUtterance(results);
    }
    bool reset() override { return m_recognizer->reset(); }

private:
    std::unique_ptr<Recognizer> m_recognizer;
    std::weak_ptr<RecognizerShelf> m_shelf;
};

// Shelves are built through make only, because Lent needs weak_from_this, which works only for a
// shelf owned by a shared_ptr.
std::shared_ptr<RecognizerShelf> RecognizerShelf::make(std::size_t size, Load load)
{
    return std::shared_ptr<RecognizerShelf>(new RecognizerShelf(size, std::move(load)));
}

RecognizerShelf::RecognizerShelf(std::size_t size, Load load)
    : m_size(size)
    , m_load(std::move(load))
{
}

// The load runs without the lock, so lenders and other loaders are not held up while it runs; only
// the count is updated under the lock.
std::unique_ptr<Recognizer> RecognizerShelf::loadOne()
{
    std::unique_ptr<Recognizer> loaded = m_load();
    const std::lock_guard hold(m_lock);
    ++m_loads;
    return loaded;
}

// Idle, lent and loading recognisers all count as held, so with size 2, one lent and none idle,
// keep loads one. Reserving the missing ones in m_loading first stops a concurrent keep from
// loading them again and makes lend wait for them.
void RecognizerShelf::keep()
{
    std::size_t missing = 0;
    {
        const std::lock_guard hold(m_lock);
        m_keeping = true;
        const std::size_t held = m_idle.size() + m_lent + m_loading;
        missing = held < m_size ? m_size - held : 0;
        m_loading += missing;
    }
    // A failed load is discarded but still decrements m_loading and notifies, so a waiting lend
    // stops waiting and loads its own.
    for (std::size_t i = 0; i < missing; ++i) {
        std::unique_ptr<Recognizer> loaded;
        try {
            loaded = loadOne();
        } catch (const std::exception&) {
            loaded.reset();
        }
        {
            const std::lock_guard hold(m_lock);
            --m_loading;
            if (loaded && m_keeping)
                m_idle.push_back(std::move(loaded));
        }
        m_loaded.notify_all();
        if (loaded) {
            // The shelf was let go of while this one loaded.
            loaded.reset();
            malloc_trim(0);
        }
    }
}

// Clearing m_keeping makes later give-backs and loads in progress free their recognisers instead
// of shelving them. Idle recognisers are destroyed after the lock is released, and the moved-from
// vector is cleared so it is certainly empty.
void RecognizerShelf::letGo()
{
    std::vector<std::unique_ptr<Recognizer>> freed;
    {
        const std::lock_guard hold(m_lock);
        m_keeping = false;
        freed = std::move(m_idle);
        m_idle.clear();
    }
    if (!freed.empty()) {
        freed.clear();
        // The models are the bulk of the process's memory; hand their pages back.
        malloc_trim(0);
    }
}

// Waits while nothing is idle but a load is under way, and takes the most recently shelved
// recogniser. Failing that, it loads on this thread and lets any exception through; m_lent rises
// only after a recogniser is in hand, matching the decrement in giveBack.
std::unique_ptr<Recognizer> RecognizerShelf::lend()
{
    std::unique_ptr<Recognizer> recognizer;
    {
        std::unique_lock hold(m_lock);
        m_loaded.wait(hold, [this] { return !m_idle.empty() || m_loading == 0; });
        if (!m_idle.empty()) {
            recognizer = std::move(m_idle.back());
            m_idle.pop_back();
        }
    }
    if (!recognizer)
        recognizer = loadOne();
    {
        const std::lock_guard hold(m_lock);
        ++m_lent;
    }
    return std::make_unique<Lent>(std::move(recognizer), weak_from_this());
}

// Decides under the lock whether to keep the recogniser and resets it outside the lock. It checks
// again afterwards, since letGo or another give-back may have changed the shelf meanwhile. A reset
// that returns false or throws means the recogniser is not kept, and the notify wakes a lend
// waiting for an idle one.
void RecognizerShelf::giveBack(std::unique_ptr<Recognizer> recognizer)
{
    bool kept = false;
    {
        const std::lock_guard hold(m_lock);
        --m_lent;
        kept = m_keeping && m_idle.size() < m_size;
    }
    if (kept) {
        try {
            kept = recognizer->reset();
        } catch (const std::exception&) {
            kept = false;
        }
    }
    if (kept) {
        {
            const std::lock_guard hold(m_lock);
            if (m_keeping && m_idle.size() < m_size) {
                m_idle.push_back(std::move(recognizer));
            }
        }
        m_loaded.notify_all();
    }
    // Anything not shelved is freed here (the session trims the allocator once it let go).
}

// Counts successful loads from keep and from lend alike.
std::size_t RecognizerShelf::loads() const
{
    const std::lock_guard hold(m_lock);
    return m_loads;
}

std::size_t RecognizerShelf::idle() const
{
    const std::lock_guard hold(m_lock);
    return m_idle.size();
}

} // namespace norvail
