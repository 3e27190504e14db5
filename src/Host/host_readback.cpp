// Frames read back through pixel buffer objects while the next ones are
// drawn, and handed to a writer thread; see host_local.h for the contract.
#include "host_local.h"

#include "GLTable.h"

#include <cstring>

HOST_READBACK::~HOST_READBACK()
{
    FINISH();
}

bool HOST_READBACK::START(int32_t W, int32_t Y0, int32_t ROWS, int DEPTH, HOST_WRITE WRITE)
{
    FINISH();
    ERROR_.clear();
    if (W <= 0 || ROWS <= 0 || DEPTH < 2 || !WRITE) {
        ERROR_ = "nothing to read back";
        return false;
    }
    if (!glGenBuffersARB || !glBindBufferARB || !glBufferDataARB || !glMapBufferARB || !glUnmapBufferARB ||
        !glDeleteBuffersARB) {
        ERROR_ = "The OpenGL driver lacks pixel buffer objects (GL_ARB_pixel_buffer_object).";
        return false;
    }
    W_ = W;
    Y0_ = Y0;
    ROWS_ = ROWS;
    BYTES_ = static_cast<size_t>(W) * static_cast<size_t>(ROWS) * 4;
    WRITE_ = std::move(WRITE);
    SLOTS_.assign(static_cast<size_t>(DEPTH), SLOT{});
    while (glGetError() != GL_NO_ERROR) {}
    for (SLOT &s : SLOTS_) {
        GLuint id = 0;
        glGenBuffersARB(1, &id);
        s.BUFFER = id;
        glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, id);
        glBufferDataARB(GL_PIXEL_PACK_BUFFER_ARB, static_cast<GLsizeiptrARB>(BYTES_), nullptr, GL_STREAM_READ_ARB);
    }
    glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    if (glGetError() != GL_NO_ERROR) {
        ERROR_ = "Unable to create the pixel buffer objects of " + std::to_string(W) + " x " + std::to_string(ROWS) +
                 " pixels.";
        release();
        return false;
    }
    FAILED_ = false;
    STOP_ = false;
    QUEUE_.clear();
    THREAD_ = std::thread(&HOST_READBACK::writer, this);
    return true;
}

bool HOST_READBACK::PUSH(int64_t INDEX)
{
    if (SLOTS_.empty())
        return false;
    const size_t depth = SLOTS_.size();
    SLOT &slot = SLOTS_[static_cast<size_t>(INDEX % static_cast<int64_t>(depth))];
    // The buffer read DEPTH frames ago: the writer has had it since the last
    // frame; once it is done with it, the buffer is the renderer's again.
    free_slot(slot);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, slot.BUFFER);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA: the renderer's own order, copied as it stands.
    glReadPixels(0, Y0_, W_, ROWS_, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    {
        std::lock_guard<std::mutex> lock(MUTEX_);
        slot.STATE = SLOT::READING;
        slot.INDEX = INDEX;
    }
    // The read of DEPTH - 1 frames ago has had the time of a frame (or more) to
    // finish: its pixels go to the writer while the next frame is drawn.
    SLOT &old = SLOTS_[static_cast<size_t>((INDEX + 1) % static_cast<int64_t>(depth))];
    if (state(old) == SLOT::READING)
        hand_over(old);
    std::lock_guard<std::mutex> lock(MUTEX_);
    return !FAILED_;
}

bool HOST_READBACK::FINISH()
{
    if (SLOTS_.empty())
        return ERROR_.empty();
    // The reads still in flight, oldest first.
    for (;;) {
        SLOT *oldest = nullptr;
        for (SLOT &s : SLOTS_)
            if (state(s) == SLOT::READING && (!oldest || s.INDEX < oldest->INDEX))
                oldest = &s;
        if (!oldest)
            break;
        hand_over(*oldest);
    }
    {
        std::lock_guard<std::mutex> lock(MUTEX_);
        STOP_ = true;
    }
    WAKE_.notify_all();
    if (THREAD_.joinable())
        THREAD_.join();
    release();
    std::lock_guard<std::mutex> lock(MUTEX_);
    return !FAILED_ && ERROR_.empty();
}

std::string HOST_READBACK::ERROR() const
{
    std::lock_guard<std::mutex> lock(MUTEX_);
    return ERROR_;
}

int HOST_READBACK::state(const SLOT &slot) const
{
    // The writer moves a slot from MAPPED to WRITTEN under the lock.
    std::lock_guard<std::mutex> lock(MUTEX_);
    return slot.STATE;
}

void HOST_READBACK::hand_over(SLOT &slot)
{
    glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, slot.BUFFER);
    const void *pixels = glMapBufferARB(GL_PIXEL_PACK_BUFFER_ARB, GL_READ_ONLY_ARB);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    std::lock_guard<std::mutex> lock(MUTEX_);
    if (!pixels) {
        slot.STATE = SLOT::FREE;
        if (!FAILED_)
            ERROR_ = "Unable to read frame " + std::to_string(slot.INDEX) + " back.";
        FAILED_ = true;
        return;
    }
    slot.PIXELS = static_cast<const uint8_t *>(pixels);
    slot.STATE = SLOT::MAPPED;
    QUEUE_.push_back(&slot);
    WAKE_.notify_all();
}

void HOST_READBACK::free_slot(SLOT &slot)
{
    if (state(slot) == SLOT::READING)
        hand_over(slot); // a read not handed over yet goes first
    {
        std::unique_lock<std::mutex> lock(MUTEX_);
        DONE_.wait(lock, [&] { return slot.STATE != SLOT::MAPPED; });
        if (slot.STATE != SLOT::WRITTEN)
            return;
    }
    glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, slot.BUFFER);
    glUnmapBufferARB(GL_PIXEL_PACK_BUFFER_ARB);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    std::lock_guard<std::mutex> lock(MUTEX_);
    slot.PIXELS = nullptr;
    slot.STATE = SLOT::FREE;
}

void HOST_READBACK::release()
{
    for (SLOT &s : SLOTS_) {
        GLuint id = s.BUFFER;
        if (!id)
            continue;
        if (s.STATE == SLOT::WRITTEN || s.STATE == SLOT::MAPPED) {
            glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, id);
            glUnmapBufferARB(GL_PIXEL_PACK_BUFFER_ARB);
        }
        glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
        glDeleteBuffersARB(1, &id);
    }
    SLOTS_.clear();
}

void HOST_READBACK::writer()
{
    // One picture of RGB rows from the top, made again for every frame.
    std::vector<uint8_t> rgb(static_cast<size_t>(W_) * static_cast<size_t>(ROWS_) * 3);
    const size_t in = static_cast<size_t>(W_) * 4, out = static_cast<size_t>(W_) * 3;
    for (;;) {
        SLOT *slot = nullptr;
        bool failed;
        {
            std::unique_lock<std::mutex> lock(MUTEX_);
            WAKE_.wait(lock, [&] { return STOP_ || !QUEUE_.empty(); });
            if (QUEUE_.empty())
                return;
            slot = QUEUE_.front();
            QUEUE_.pop_front();
            failed = FAILED_;
        }
        std::string error;
        if (!failed) {
            // GL's rows run from the bottom up.
            for (int32_t y = 0; y < ROWS_; ++y) {
                const uint8_t *s = slot->PIXELS + in * static_cast<size_t>(ROWS_ - 1 - y);
                uint8_t *d = rgb.data() + out * static_cast<size_t>(y);
                for (int32_t x = 0; x < W_; ++x, s += 4, d += 3) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                }
            }
            error = WRITE_(rgb.data(), slot->INDEX);
        }
        {
            std::lock_guard<std::mutex> lock(MUTEX_);
            if (!error.empty() && !FAILED_) {
                FAILED_ = true;
                ERROR_ = error;
            }
            slot->STATE = SLOT::WRITTEN;
        }
        DONE_.notify_all();
    }
}
