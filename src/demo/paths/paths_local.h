// Internals of the particle path precomputation shared by its sources.
#ifndef QV_DEMO_PATHS_LOCAL_H
#define QV_DEMO_PATHS_LOCAL_H

#include "demo/paths/paths.h"

#include <emmintrin.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// A block for path keys, page-aligned: null when the memory is not there.
// Its contents are undefined.
void *paths_block_alloc(size_t bytes);
// Has the system back BYTES bytes from BLOCK (inside a block of
// paths_block_alloc) with memory now, so that the first writes there find it
// ready; the contents are left as they are, so other threads may be writing
// the range meanwhile.
void paths_block_prefault(void *block, size_t bytes);
// Releases a block of paths_block_alloc (null: nothing).
void paths_block_free(void *block);
// Gives the pages of BYTES bytes from BLOCK (inside a block of
// paths_block_alloc) back to the system; they read as zeros afterwards.
void paths_block_drop(void *block, size_t bytes);

// ---------------------------------------------------------------------------
// Streams and staging (paths_steps.cpp)
// ---------------------------------------------------------------------------
// One stream per particle block, carried from part to part.
extern PATHS_RNG g_streams[PATHS_STREAMS];
// Keys of the frames since the last flush, per block and particle: a frame's
// keys would otherwise go to 20001 places a path apart, one cache line and
// one page each; staged, every path receives PATHS_STAGE keys in a row.
static constexpr int32_t PATHS_STAGE = 16;
// In front of each particle's stage, the last two keys of its previous
// stage: every ease term is made from staged keys, and the paths are only
// written, never read back (see flush_block).
static constexpr int32_t PATHS_STAGEKEEP = 2;
// Allocated for the precomputation only and returned to the system after it.
typedef PLN_VECTOR PATHS_STAGEBLOCK[PATHS_BLOCK][PATHS_STAGEKEEP + PATHS_STAGE];
extern PATHS_STAGEBLOCK *g_stage;

// ---------------------------------------------------------------------------
// Pixel test
// ---------------------------------------------------------------------------
// Round to nearest, halves to even; NaN and huge values give INT32_MIN, which
// every bound check below rejects.
static inline int32_t round_even(float v)
{
    return _mm_cvtss_si32(_mm_set_ss(v));
}

// The pixel (X1 + X, Y1 + Y) rounds to, as an index x + 800 * y; -1 outside
// the picture.
static inline int32_t pixel_at(float X, float Y, float X1, float Y1)
{
    const int32_t px = round_even(X1 + X);
    const int32_t py = round_even(Y1 + Y);
    if (px > PATHS_WIDTH - 1 || px < 0 || py > PATHS_HEIGHT - 1 || py < 0)
        return -1;
    return px + PATHS_WIDTH * py;
}

// KIVULVAN over a lit mask.
static inline bool outside(const uint8_t *mask, float X, float Y, float X1, float Y1)
{
    const int32_t i = pixel_at(X, Y, X1, Y1);
    return i < 0 || !PATHS_MASKLIT(mask, i);
}

// ---------------------------------------------------------------------------
// Jobs and the queue that runs them (paths_stepper.cpp)
// ---------------------------------------------------------------------------
// A job seeds a part's particles, steps them over one frame, or (one block
// of its own) puts the streams where a part starts, or notes that state: the
// queue runs jobs in order, so a state is taken exactly between the parts.
enum PATHS_JOBKIND { PATHS_SEEDING, PATHS_STEPPING, PATHS_SETSTREAMS, PATHS_NOTESTREAMS };
struct PATHS_JOB {
    PATHS_JOBKIND KIND;
    int32_t PART;
    int32_t FRAME;
    int32_t COUNT, THREADS;
    bool DARK;
    bool KEEP; // the keys are stored (else the part is stepped for its streams alone)
    const uint8_t *MASK;
    PATHS_RNG *STREAMS;    // PATHS_STREAMS states read or written
    SPLINE *SET = nullptr; // where the keys go (null: the part's set of PATHS_SETS)
};

// Runs particle block BLOCK of job J (paths_steps.cpp).
void run_block(const PATHS_JOB &j, int32_t block);

// A job's particle blocks are independent of each other: the stepper thread
// and the workers it starts for the job take them one at a time, and so does
// the caller whenever it has to wait for the steps. The steps run at the
// caller's priority: a lower one gains a little on an idle machine but, on
// one busy with other programs, leaves the steps next to no time (a start-up
// of a minute).
class PATHS_STEPPER {
public:
    PATHS_STEPPER();
    ~PATHS_STEPPER();
    // Queues a job; returns its number (0, 1, ...).
    int64_t POST(const PATHS_JOB &job);
    // Returns once the first COUNT jobs posted are done, working on the
    // running job's blocks meanwhile.
    void WAIT(int64_t count);
    int64_t POSTED(void);
    // Jobs done so far (never waits for one).
    int64_t DONE(void);

private:
    void loop(void);
    // Runs JOB's blocks on its THREADS threads (this one among them) and
    // whoever else takes them; returns when all are done.
    void run(const PATHS_JOB &job);
    // Runs the next block of the running job; false when none is left.
    bool take_block(void);

    std::mutex m_mutex;
    std::condition_variable m_changed; // a job posted, started or done, or its last block done
    std::deque<PATHS_JOB> m_queue;
    int64_t m_posted = 0, m_done = 0;
    bool m_quit = false;
    // The running job and its blocks: the next one to take, the ones done.
    bool m_running = false;
    PATHS_JOB m_job{};
    int32_t m_blocks = 0, m_next = 0, m_finished = 0;
    std::thread m_thread;
};

// ---------------------------------------------------------------------------
// The paths' memory (paths_memory.cpp)
// ---------------------------------------------------------------------------
// The thread that has the paths' block backed ahead of the steps. A program
// that ends before the precomputation (a dialog cancelled, a missing file)
// stops the thread on its way out instead of aborting on it.
struct PREFAULTER {
    std::thread THREAD;
    void STOP();
    ~PREFAULTER();
};
extern PREFAULTER g_prefaulter;
// Particles of the block that PATHS_RESERVE allocated and no precomputation
// has used yet (0: none).
extern int32_t g_reserved;
// Returns the staging area to the system.
void free_stage(void);
// The blocks of parts whose paths were computed again on their own
// (paths_recompute.cpp), one per part (null: the part's paths are in the
// block of the precomputation); PATHS_FREE releases them.
extern void *g_partblocks[PATHS_PARTS];
// Allocates the staging area when it is not there; false without memory.
bool need_stage(void);

#endif
