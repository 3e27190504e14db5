// The queue that runs the precomputation's jobs in the order they were
// posted, each job's particle blocks spread over its threads.
#include "demo/paths/paths_local.h"

#include <algorithm>
#include <vector>

PATHS_STEPPER::PATHS_STEPPER()
{
    try {
        m_thread = std::thread([this] { loop(); });
    } catch (...) {
        // No thread: every job runs in POST, as the caller's own work.
    }
}

PATHS_STEPPER::~PATHS_STEPPER()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int64_t PATHS_STEPPER::POST(const PATHS_JOB &job)
{
    if (!m_thread.joinable()) {
        run(job);
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted++;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(job);
    m_changed.notify_all();
    return m_posted++;
}

void PATHS_STEPPER::WAIT(int64_t count)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_done >= count || (m_running && m_next < m_blocks); });
            if (m_done >= count)
                return;
        }
        take_block();
    }
}

int64_t PATHS_STEPPER::DONE(void)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

int64_t PATHS_STEPPER::POSTED(void)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted;
}

void PATHS_STEPPER::loop(void)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        const PATHS_JOB job = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        run(job);
        lock.lock();
    }
}

void PATHS_STEPPER::run(const PATHS_JOB &job)
{
    const int32_t blocks = (job.COUNT + PATHS_BLOCK - 1) / PATHS_BLOCK;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = job;
        m_blocks = blocks;
        m_next = m_finished = 0;
        m_running = true;
    }
    m_changed.notify_all();
    std::vector<std::thread> pool;
    try {
        for (int32_t t = 1; t < std::min(job.THREADS, blocks); ++t)
            pool.emplace_back([this] {
                while (take_block()) {}
            });
    } catch (...) {
        // Fewer threads only cost time: the blocks left are taken by the others.
    }
    while (take_block()) {}
    for (auto &th : pool)
        th.join();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished == m_blocks; });
        m_running = false;
        ++m_done;
    }
    m_changed.notify_all();
}

bool PATHS_STEPPER::take_block(void)
{
    PATHS_JOB job;
    int32_t block;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || m_next >= m_blocks)
            return false;
        job = m_job;
        block = m_next++;
    }
    run_block(job, block);
    bool last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        last = ++m_finished == m_blocks;
    }
    if (last)
        m_changed.notify_all();
    return true;
}
