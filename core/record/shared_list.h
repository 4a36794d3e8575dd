#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace norvail {

// A number naming one list in one state: a list takes a new one when it is made and whenever it
// may change, and the numbers are never reused, so an equal stamp means the same list unchanged.
// What is computed from a list's elements keeps the stamp to know whether it still holds.
class ListStamp {
public:
    ListStamp() noexcept
        : m_value(next())
    {
    }
    ListStamp(const ListStamp&) noexcept
        : m_value(next())
    {
    }
    ListStamp(ListStamp&& other) noexcept
        : m_value(next())
    {
        other.renew();
    }
    ListStamp& operator=(const ListStamp&) noexcept
    {
        renew();
        return *this;
    }
    ListStamp& operator=(ListStamp&& other) noexcept
    {
        renew();
        other.renew();
        return *this;
    }
    ~ListStamp() = default;

    void renew() noexcept { m_value = next(); }
    [[nodiscard]] std::uint64_t value() const noexcept { return m_value; }

private:
    static std::uint64_t next() noexcept
    {
        static std::atomic<std::uint64_t> counter { 0 };
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::uint64_t m_value;
};

// A list with the value semantics and most of the interface of `std::vector` that copies in
// time proportional to its length divided by 64: the elements live in fixed-size chunks shared
// between copies, and a chunk is copied only when one copy writes into it while another still
// holds it. Appending to a copy therefore copies at most one chunk. Made for the record's
// sources, which every command copies along with the record and only ever appends to.
//
// Reading never copies. Writing goes through the non-const accessors (`operator[]`, `front`,
// `back`, the non-const iterators), each of which first gives the touched chunk to this list
// alone: a loop over a non-const list copies every chunk it visits, so read through a const
// reference (`std::as_const`). References to elements stay valid until the list is written.
template <typename T> class SharedList {
public:
    static constexpr std::size_t chunkSize = 64;

    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;

    template <bool Const> class Iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using List = std::conditional_t<Const, const SharedList, SharedList>;
        using reference = std::conditional_t<Const, const T&, T&>;
        using pointer = std::conditional_t<Const, const T*, T*>;

        Iterator() = default;
        Iterator(List* list, size_type position) noexcept
            : m_list(list)
            , m_position(position)
        {
        }
        // A mutable iterator converts to a reading one.
        operator Iterator<true>() const noexcept requires(!Const)
        {
            return Iterator<true>(m_list, m_position);
        }

        reference operator*() const { return (*m_list)[m_position]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

        Iterator& operator++() noexcept { return ++m_position, *this; }
        Iterator operator++(int) noexcept
        {
            return std::exchange(*this, Iterator(m_list, m_position + 1));
        }
        Iterator& operator--() noexcept { return --m_position, *this; }
        Iterator operator--(int) noexcept
        {
            return std::exchange(*this, Iterator(m_list, m_position - 1));
        }
        Iterator& operator+=(difference_type n) noexcept
        {
            m_position = static_cast<size_type>(static_cast<difference_type>(m_position) + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) noexcept { return *this += -n; }
        friend Iterator operator+(Iterator i, difference_type n) noexcept { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) noexcept { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) noexcept { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) noexcept
        {
            return static_cast<difference_type>(a.m_position)
                - static_cast<difference_type>(b.m_position);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept
        {
            return a.m_position == b.m_position;
        }
        friend auto operator<=>(const Iterator& a, const Iterator& b) noexcept
        {
            return a.m_position <=> b.m_position;
        }

        [[nodiscard]] size_type position() const noexcept { return m_position; }

    private:
        List* m_list = nullptr;
        size_type m_position = 0;
    };

    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    SharedList() = default;
    // Implicit, so a list is assigned and compared like the vector it replaces.
    SharedList(std::vector<T> values) { assignMoving(values.begin(), values.end(), values.size()); }
    SharedList(std::initializer_list<T> values) { assignCopying(values.begin(), values.end()); }
    template <std::input_iterator Input> SharedList(Input first, Input last)
    {
        assignCopying(first, last);
    }

    [[nodiscard]] size_type size() const noexcept { return m_size; }
    [[nodiscard]] bool empty() const noexcept { return m_size == 0; }
    // This list in its present state: renewed by every write, copy and assignment, even one that
    // leaves the elements as they were.
    [[nodiscard]] std::uint64_t stamp() const noexcept { return m_stamp.value(); }

    [[nodiscard]] const T& operator[](size_type position) const noexcept
    {
        assert(position < m_size && "position inside the list");
        return (*m_chunks[position / chunkSize])[position % chunkSize];
    }
    [[nodiscard]] T& operator[](size_type position)
    {
        assert(position < m_size && "position inside the list");
        return writableChunk(position / chunkSize)[position % chunkSize];
    }
    [[nodiscard]] const T& front() const noexcept { return (*this)[0]; }
    [[nodiscard]] T& front() { return (*this)[0]; }
    [[nodiscard]] const T& back() const noexcept { return (*this)[m_size - 1]; }
    [[nodiscard]] T& back() { return (*this)[m_size - 1]; }

    [[nodiscard]] const_iterator begin() const noexcept { return { this, 0 }; }
    [[nodiscard]] const_iterator end() const noexcept { return { this, m_size }; }
    [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
    [[nodiscard]] const_iterator cend() const noexcept { return end(); }
    [[nodiscard]] iterator begin() noexcept { return { this, 0 }; }
    [[nodiscard]] iterator end() noexcept { return { this, m_size }; }
    [[nodiscard]] const_reverse_iterator rbegin() const noexcept
    {
        return const_reverse_iterator(end());
    }
    [[nodiscard]] const_reverse_iterator rend() const noexcept
    {
        return const_reverse_iterator(begin());
    }
    [[nodiscard]] const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    [[nodiscard]] const_reverse_iterator crend() const noexcept { return rend(); }
    [[nodiscard]] reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    [[nodiscard]] reverse_iterator rend() noexcept { return reverse_iterator(begin()); }

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <typename... Arguments> T& emplace_back(Arguments&&... arguments)
    {
        if (m_size % chunkSize == 0)
            m_chunks.push_back(newChunk());
        std::vector<T>& last = writableChunk(m_chunks.size() - 1);
        T& added = last.emplace_back(std::forward<Arguments>(arguments)...);
        ++m_size;
        return added;
    }
    void pop_back()
    {
        assert(m_size > 0 && "pop from a non-empty list");
        writableChunk(m_chunks.size() - 1).pop_back();
        if (--m_size % chunkSize == 0)
            m_chunks.pop_back();
    }
    void clear() noexcept
    {
        m_chunks.clear();
        m_size = 0;
        m_stamp.renew();
    }
    void reserve(size_type count) { m_chunks.reserve((count + chunkSize - 1) / chunkSize); }

    // Inserting or erasing anywhere but the end rebuilds the list; rare in the record.
    iterator insert(const_iterator position, T value)
    {
        const size_type at = position.position();
        std::vector<T> values = toVector();
        values.insert(values.begin() + static_cast<difference_type>(at), std::move(value));
        *this = SharedList(std::move(values));
        return { this, at };
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_type at = first.position();
        std::vector<T> values = toVector();
        values.erase(values.begin() + static_cast<difference_type>(at),
            values.begin() + static_cast<difference_type>(last.position()));
        *this = SharedList(std::move(values));
        return { this, at };
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    template <std::input_iterator Input> void assign(Input first, Input last)
    {
        clear();
        assignCopying(first, last);
    }

    // Removes every element for which `predicate` holds, keeping the order of the others;
    // returns how many went. Found by argument lookup as `erase_if(list, predicate)`.
    template <typename Predicate> friend size_type erase_if(SharedList& list, Predicate predicate)
    {
        const size_type before = list.size();
        if (std::none_of(std::as_const(list).begin(), std::as_const(list).end(), predicate))
            return 0;
        std::vector<T> kept;
        kept.reserve(before);
        for (const T& value : std::as_const(list)) {
            if (!predicate(value))
                kept.push_back(value);
        }
        list = SharedList(std::move(kept));
        return before - list.size();
    }

    // A copy as a vector. Deliberately not a conversion: a reference bound to a converted list
    // would point into a temporary.
    [[nodiscard]] std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const SharedList& a, const SharedList& b)
    {
        if (a.m_size != b.m_size)
            return false;
        for (size_type chunk = 0; chunk < a.m_chunks.size(); ++chunk) {
            if (a.m_chunks[chunk] != b.m_chunks[chunk] && *a.m_chunks[chunk] != *b.m_chunks[chunk])
                return false;
        }
        return true;
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    [[nodiscard]] static std::shared_ptr<std::vector<T>> newChunk()
    {
        // Full capacity from the start: appending never moves a chunk's elements.
        auto chunk = std::make_shared<std::vector<T>>();
        chunk->reserve(chunkSize);
        return chunk;
    }

    // The chunk, held by this list alone: copied first when another list shares it.
    std::vector<T>& writableChunk(size_type index)
    {
        m_stamp.renew();
        std::shared_ptr<std::vector<T>>& chunk = m_chunks[index];
        if (chunk.use_count() == 1) {
            // The other holders may have let go on other threads; their last reads of the chunk
            // happen before the release of their count, which this fence acquires.
            std::atomic_thread_fence(std::memory_order_acquire);
            return *chunk;
        }
        std::shared_ptr<std::vector<T>> copy = newChunk();
        copy->insert(copy->end(), chunk->begin(), chunk->end());
        chunk = std::move(copy);
        return *chunk;
    }

    template <typename Input> void assignCopying(Input first, Input last)
    {
        for (; first != last; ++first)
            emplace_back(*first);
    }
    template <typename Input> void assignMoving(Input first, Input last, size_type count)
    {
        reserve(count);
        for (; first != last; ++first)
            emplace_back(std::move(*first));
    }

    std::vector<std::shared_ptr<std::vector<T>>> m_chunks;
    size_type m_size = 0;
    ListStamp m_stamp;
};

} // namespace norvail
