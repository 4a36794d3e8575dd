/*
 * Implements the ring as two ever-growing positions: `copy` runs on source callbacks, checks
 * format and layout, fills the slot at `m_tail` and publishes it with a release store of the tail.
 * `take` reads the slot at `m_head` under `m_lock`, clips it to the authority's cutoff, copies it
 * into a fresh PcmBuffer and advances the head. Producers pass `m_producerGate` by try_lock, so a
 * contended callback drops instead of waiting. `discard` holds both locks to empty the ring; tail
 * minus head is always the number of filled slots, 0 to 32.
 */
#include "core/capture/audio_packet_pool.h"

#include "core/capture/capture_types.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace norvail {

namespace {

constexpr std::int64_t poolCapacity = static_cast<std::int64_t>(AudioPacketPool::capacity);

// Positions start at 0 and only grow, so the remainder is always 0 to 31; position 33 lands in
// slot 1.
std::size_t slotIndex(std::int64_t position) noexcept
{
    return static_cast<std::size_t>(position % poolCapacity);
}

// Rejects a callback before any slot is touched: linear PCM only, a finite rate of 8 to 384 kHz, 1
// to 32 channels, a nonzero frame size and 1 to 32768 frames. The positive rate is what makes the
// later divisions by `sampleRate` well defined.
bool formatAccepted(const PcmFormat& d, std::uint32_t frames) noexcept
{
    return d.formatID == linearPcmFormatID && std::isfinite(d.sampleRate) && d.sampleRate >= 8'000
        && d.sampleRate <= 384'000 && d.channelsPerFrame >= 1 && d.channelsPerFrame <= 32
        && d.bytesPerFrame != 0 && frames >= 1 && frames <= 32'768;
}

} // namespace

void AudioPacketPool::FreeDeleter::operator()(std::byte* p) const noexcept
{
    std::free(p);
}

// Allocates every slot up front, 64-byte aligned and zeroed, so `copy` never allocates; if one
// allocation fails, bad_alloc leaves the constructor and the slots already filled are freed by
// their deleters.
AudioPacketPool::AudioPacketPool(Channel channel, std::shared_ptr<AudioCaptureAuthority> authority)
    : m_channel(channel)
    , m_authority(std::move(authority))
    , m_meter(channel == Channel::microphone ? m_authority->diagnostics().microphone
                                             : m_authority->diagnostics().meeting)
{
    for (Slot& slot : m_slots) {
        // `maximumBytes` is a multiple of 64, as aligned_alloc requires of the size.
        auto* bytes = static_cast<std::byte*>(std::aligned_alloc(64, maximumBytes));
        if (bytes == nullptr)
            throw std::bad_alloc();
        std::memset(bytes, 0, maximumBytes);
        slot.bytes.reset(bytes);
    }
}

void AudioPacketPool::copy(const BufferList& list, const PcmFormat& description,
    std::uint32_t frames, std::optional<double> start, double receiptTime,
    bool startEstimated) noexcept
{
    AudioCaptureAuthority& authority = *m_authority;
    // With intake closed the callback returns before drawing a sequence number, so it is counted
    // nowhere.
    if (!authority.acceptsAudio())
        return;
    // The number is drawn before validation and the gate, so a malformed or dropped callback still
    // uses one and leaves a gap in later sequences; the first callback gets 1.
    const std::int64_t sequence = m_sequence.fetch_add(1) + 1;
    m_meter.add(&AudioCaptureAuthority::Diagnostics::Channel::callbacks);
    if (!formatAccepted(description, frames)) {
        m_malformed.fetch_add(1);
        m_meter.add(&AudioCaptureAuthority::Diagnostics::Channel::malformed);
        return;
    }
    m_meter.add(&AudioCaptureAuthority::Diagnostics::Channel::frames, frames);
    // A second producer, or `discard` or `holdProducers` in progress, makes this callback drop as
    // contended rather than block a real-time thread.
    if (!m_producerGate.try_lock()) {
        m_drops.fetch_add(1);
        m_meter.add(&AudioCaptureAuthority::Diagnostics::Channel::droppedContended);
        return;
    }
    const std::lock_guard gate(m_producerGate, std::adopt_lock);
    // Intake may have closed between the first check and taking the gate.
    if (!authority.acceptsAudio())
        return;
    const std::int64_t tail = m_tail.load(std::memory_order_relaxed);
    // Full at 32 unconsumed slots; the acquire pairs with the consumer's release store of the
    // head, so the slot it frees is no longer being read.
    if (tail - m_head.load(std::memory_order_acquire) >= poolCapacity) {
        m_drops.fetch_add(1);
        m_meter.add(&AudioCaptureAuthority::Diagnostics::Channel::droppedFull);
        return;
    }
    // Non-interleaved audio needs one buffer per channel, interleaved exactly one; stereo
    // non-interleaved must arrive as 2 buffers.
    const std::uint32_t expectedBuffers
        = description.isNonInterleaved() ? description.channelsPerFrame : 1;
    bool layoutOk
        = list.count >= 1 && list.count <= maximumBuffers && list.count == expectedBuffers;
    std::size_t total = 0;
    // Every buffer and the running total are checked before any byte is copied, so a bad layout
    // never leaves a half-written slot.
    for (std::uint32_t i = 0; layoutOk && i < list.count; ++i) {
        const AudioBuffer& buffer = list.buffers[i];
        total += buffer.bytes;
        layoutOk = buffer.data != nullptr && buffer.bytes > 0 && total <= maximumBytes;
    }
    if (!layoutOk) {
        m_malformed.fetch_add(1);
        m_meter.add(&AudioCaptureAuthority::Diagnostics::Channel::malformed);
        return;
    }
    Slot& slot = m_slots[slotIndex(tail)];
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const AudioBuffer& buffer = list.buffers[i];
        std::memcpy(slot.bytes.get() + offset, buffer.data, buffer.bytes);
        offset += buffer.bytes;
        slot.lengths[i] = buffer.bytes;
        slot.channels[i] = buffer.channels;
    }
    slot.description = description;
    slot.frames = frames;
    slot.buffers = list.count;
    slot.sequence = sequence;
    // A source start is used only when finite and within 10 seconds of receipt; otherwise it is
    // backdated by the buffer's duration, e.g. 480 frames at 48 kHz received at 100.0 starts at
    // 99.99 and is marked estimated.
    if (start && std::isfinite(*start) && std::fabs(*start - receiptTime) < 10) {
        slot.start = *start;
        slot.estimatedClock = startEstimated;
    } else {
        slot.start = receiptTime - static_cast<double>(frames) / description.sampleRate;
        slot.estimatedClock = true;
    }
    m_meter.noteFirstBuffer(slot.start, description.sampleRate, description.formatFlags,
        description.channelsPerFrame, description.bitsPerChannel, description.bytesPerFrame,
        slot.buffers, frames);
    // Publishes the filled slot to a consumer that acquires the tail.
    m_tail.store(tail + 1, std::memory_order_release);
}

void AudioPacketPool::consume(std::int64_t position) noexcept
{
    m_head.store(position + 1, std::memory_order_release);
}

void AudioPacketPool::fail(std::int64_t position, const char* what)
{
    consume(position);
    throw AudioCaptureError::unavailable(std::string(channelName(m_channel)) + what);
}

// Reads the slot's header under the lock, builds the PcmBuffer with the lock dropped, then relocks
// and checks that head, tail and the slot's sequence are unchanged; if `discard` ran meanwhile it
// returns nothing and consumes nothing.
std::optional<AudioPacket> AudioPacketPool::take()
{
    AudioCaptureAuthority& authority = *m_authority;
    std::unique_lock lock(m_lock);
    const std::int64_t p = m_head.load(std::memory_order_relaxed);
    if (p >= m_tail.load(std::memory_order_acquire))
        return std::nullopt;
    // Consumes the slot without handing out a packet.
    const auto skip = [this, p] {
        consume(p);
        return std::optional<AudioPacket> {};
    };
    // Results no longer accepted: the slot is consumed and its packet thrown away.
    if (!authority.acceptsResults())
        return skip();
    const Slot& slot = m_slots[slotIndex(p)];
    const std::int64_t sequence = slot.sequence;
    const PcmFormat description = slot.description;
    const std::uint32_t frames = slot.frames;
    const double start = slot.start;
    const bool estimated = slot.estimatedClock;
    lock.unlock();

    std::optional<PcmBuffer> buffer = PcmBuffer::make(description, frames);

    lock.lock();
    if (m_head.load(std::memory_order_relaxed) != p || p >= m_tail.load(std::memory_order_acquire)
        || slot.sequence != sequence)
        return std::nullopt;
    if (!authority.acceptsResults())
        return skip();
    // Keeps only frames before the cutoff: start 10.0, cutoff 10.005 at 48 kHz keeps floor(0.005 ×
    // 48000) = 240 frames; a start at or after the cutoff skips the packet, and a non-finite
    // distance keeps every frame.
    const double d = authority.cutoff() - start;
    if (d <= 0)
        return skip();
    std::uint32_t kept = frames;
    if (std::isfinite(d)) {
        const double limit = std::floor(d * description.sampleRate);
        if (limit < static_cast<double>(frames))
            kept = limit < 1 ? 0 : static_cast<std::uint32_t>(limit);
    }
    if (kept < 1)
        return skip();
    // Checked only after clipping, so a packet wholly past the cutoff is skipped rather than
    // failing.
    if (!buffer)
        fail(p, ": unsupported native PCM format.");
    buffer->setFrameLength(kept);
    BufferList& destination = buffer->bufferList();
    if (static_cast<std::int64_t>(destination.count) != slot.buffers)
        fail(p, ": audio buffer layout changed unexpectedly.");
    // Each buffer gets n bytes, the kept frames times the frame size, while the source offset
    // still steps by each buffer's full stored length so the next buffer starts at its own data.
    const std::uint64_t n = static_cast<std::uint64_t>(description.bytesPerFrame) * kept;
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < destination.count; ++i) {
        AudioBuffer& target = destination.buffers[i];
        if (slot.lengths[i] < n || target.bytes < n || target.data == nullptr)
            fail(p, ": truncated native audio buffer.");
        std::memcpy(target.data, slot.bytes.get() + offset, n);
        target.bytes = static_cast<std::uint32_t>(n);
        offset += slot.lengths[i];
    }
    // Rechecked after the copy, so results that stopped being accepted meanwhile are discarded.
    if (!authority.acceptsResults())
        return skip();
    consume(p);
    lock.unlock();
    const double end = start + static_cast<double>(kept) / description.sampleRate;
    return AudioPacket { std::move(*buffer), start, end, sequence, estimated };
}

AudioPacketPool::Losses AudioPacketPool::takeLosses() noexcept
{
    Losses losses;
    losses.dropped = m_drops.exchange(0);
    losses.malformed = m_malformed.exchange(0);
    return losses;
}

// Takes the consumer lock, then the producer gate, so neither `take` nor `copy` runs while the
// ring is emptied and wiped.
void AudioPacketPool::discard()
{
    const std::lock_guard consumer(m_lock);
    const std::lock_guard producer(m_producerGate);
    m_head.store(m_tail.load(std::memory_order_acquire), std::memory_order_release);
    for (Slot& slot : m_slots)
        std::memset(slot.bytes.get(), 0, maximumBytes);
}

void AudioPacketPool::countMalformedCallback() noexcept
{
    if (!m_authority->acceptsAudio())
        return;
    // Draws a number so the worker later sees the gap, but fills no slot.
    m_sequence.fetch_add(1);
    m_meter.add(&AudioCaptureAuthority::Diagnostics::Channel::callbacks);
    countMalformedDelivery();
}

void AudioPacketPool::countMalformedDelivery() noexcept
{
    m_malformed.fetch_add(1);
    m_meter.add(&AudioCaptureAuthority::Diagnostics::Channel::malformed);
}

std::size_t AudioPacketPool::pending() const noexcept
{
    // Two separate loads: while producers run, the result can be stale by the time it is returned.
    return static_cast<std::size_t>(m_tail.load() - m_head.load());
}

std::span<const std::byte> AudioPacketPool::slotBytes(std::size_t index) const noexcept
{
    if (index >= capacity)
        return {};
    return { m_slots[index].bytes.get(), maximumBytes };
}

} // namespace norvail
