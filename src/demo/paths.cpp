// Particle path precomputation; see paths.h for the contract and the
// generator's stream layout.
#include "paths.h"
#include "paths_local.h"
#include "spline_gl.h"

#include "Base.h"
#include "GLTable.h"
#include "WM.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

const int32_t PATHS_POSKEYS[PATHS_PARTS] = {510, 310, 310, 110, 310, 220};

SPLINE SP1[PATHS_PARTICLES], SP2[PATHS_PARTICLES], SP3[PATHS_PARTICLES], SP4[PATHS_PARTICLES],
    SP5[PATHS_PARTICLES], SP6[PATHS_PARTICLES];
SPLINE *const PATHS_SETS[PATHS_PARTS] = {SP1, SP2, SP3, SP4, SP5, SP6};

uint8_t SCREEN[1080001];
float XA[PATHS_PARTICLES], YA[PATHS_PARTICLES], XXA[PATHS_PARTICLES], YYA[PATHS_PARTICLES];
PLN_VECTOR RAND[PATHS_RANDS];

static constexpr uint64_t PATHS_SEED = 84;
static constexpr int32_t PATHS_STREAMS = (PATHS_PARTICLES + PATHS_BLOCK - 1) / PATHS_BLOCK;

// The one block holding the paths; the positions and the ease terms of each
// part are contiguous ranges of it.
static PLN_VECTOR *g_paths;
// One stream per particle block, carried from part to part.
static PATHS_RNG g_streams[PATHS_STREAMS];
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
static PATHS_STAGEBLOCK *g_stage;
// The frame PATHS_READFRAME reads back into.
alignas(64) static uint8_t g_readback[PATHS_WIDTH * PATHS_HEIGHT];

// ---------------------------------------------------------------------------
// Generator: PCG32 (XSH-RR) with a selectable stream.
// ---------------------------------------------------------------------------
void PATHS_RNG::SEED(uint64_t seed, uint64_t stream) {
  state = 0;
  inc = (stream << 1u) | 1u;
  NEXT();
  state += seed;
  NEXT();
}

uint32_t PATHS_RNG::NEXT() {
  const uint64_t old = state;
  state = old * 6364136223846793005ULL + inc;
  const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
  const uint32_t rot = static_cast<uint32_t>(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int32_t PATHS_RNG::RANDOM(int32_t n) {
  if (n <= 1) return 0;
  const uint32_t bound = static_cast<uint32_t>(n);
  // Values below the threshold would make the low results more likely.
  const uint32_t threshold = (0u - bound) % bound;
  for (;;) {
    const uint32_t r = NEXT();
    if (r >= threshold) return static_cast<int32_t>(r % bound);
  }
}

float PATHS_RNG::STEP() {
  return static_cast<float>(RANDOM(2000)) / static_cast<float>(OSZTO) - KIVONO;
}

// ---------------------------------------------------------------------------
// Pixel test
// ---------------------------------------------------------------------------
// Round to nearest, halves to even; NaN and huge values give INT32_MIN, which
// every bound check below rejects.
static inline int32_t round_even(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// The pixel (X1 + X, Y1 + Y) rounds to, as an index x + 800 * y; -1 outside
// the picture.
static inline int32_t pixel_at(float X, float Y, float X1, float Y1) {
  const int32_t px = round_even(X1 + X);
  const int32_t py = round_even(Y1 + Y);
  if (px > PATHS_WIDTH - 1 || px < 0 || py > PATHS_HEIGHT - 1 || py < 0) return -1;
  return px + PATHS_WIDTH * py;
}

// KIVULVAN over a lit mask.
static inline bool outside(const uint8_t *mask, float X, float Y, float X1, float Y1) {
  const int32_t i = pixel_at(X, Y, X1, Y1);
  return i < 0 || !PATHS_MASKLIT(mask, i);
}

bool KIVULVAN(float X, float Y, float X1, float Y1) {
  const int32_t i = pixel_at(X, Y, X1, Y1);
  return i < 0 || SCREEN[3 * i] == 0;
}

PATHS_FRAME PATHS_SCREENFRAME(void) { return PATHS_FRAME{SCREEN, 3, 0}; }

static_assert(PATHS_WIDTH * PATHS_HEIGHT % 16 == 0, "lit masks are built sixteen pixels at a time");

bool PATHS_LITMASK(const PATHS_FRAME &FRAME, uint8_t *MASK) {
  constexpr int32_t pixels = PATHS_WIDTH * PATHS_HEIGHT;
  const uint8_t *src = FRAME.PIXELS;
  if (!src || FRAME.BYTES < 1 || FRAME.BYTES > 4 || FRAME.RED < 0 || FRAME.RED >= FRAME.BYTES) {
    std::memset(MASK, 0, PATHS_MASKBYTES);
    return false;
  }
  // Sixteen pixels a round: their red bytes compared with 0, the results
  // gathered into two mask bytes (pixel i + k at bit k, little end first).
  auto store = [&](int32_t i, int dark) {
    const uint16_t lit = static_cast<uint16_t>(~dark);
    std::memcpy(MASK + i / 8, &lit, 2);
    return lit != 0;
  };
  bool lit = false;
  const __m128i zero = _mm_setzero_si128();
  if (FRAME.BYTES == 4) {
    // The red byte of every 32-bit word is compared with 0 and the four
    // results are narrowed to one byte a pixel.
    const __m128i red = _mm_set1_epi32(0xff << (8 * FRAME.RED));
    for (int32_t i = 0; i < pixels; i += 16) {
      const __m128i *p = reinterpret_cast<const __m128i *>(src + 4 * i);
      const __m128i d0 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 0), red), zero);
      const __m128i d1 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 1), red), zero);
      const __m128i d2 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 2), red), zero);
      const __m128i d3 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 3), red), zero);
      const __m128i dark = _mm_packs_epi16(_mm_packs_epi32(d0, d1), _mm_packs_epi32(d2, d3));
      lit = store(i, _mm_movemask_epi8(dark)) || lit;
    }
  } else if (FRAME.BYTES == 1) {
    for (int32_t i = 0; i < pixels; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
      lit = store(i, _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) || lit;
    }
  } else {
    for (int32_t i = 0; i < pixels; i += 16) {
      int dark = 0;
      for (int32_t k = 0; k < 16; ++k) dark |= (src[FRAME.BYTES * (i + k) + FRAME.RED] == 0) << k;
      lit = store(i, dark) || lit;
    }
  }
  return lit;
}

void PATHS_FILLRAND(void) {
  PATHS_RNG rng;
  rng.SEED(PATHS_SEED, 0);
  for (int32_t i = 0; i < PATHS_RANDS; ++i) {
    RAND[i].X = static_cast<float>(rng.RANDOM(2000)) / 1000.0f - 1.0f;
    RAND[i].Y = static_cast<float>(rng.RANDOM(2000)) / 1000.0f - 1.0f;
    RAND[i].Z = static_cast<float>(rng.RANDOM(2000)) / 1000.0f - 1.0f;
    RAND[i].P = 0.0f;
  }
}

// ---------------------------------------------------------------------------
// Cube picture of the fifth part
// ---------------------------------------------------------------------------
void PATHS_DRAWCUBES(int32_t FRAME, bool SEEDING) {
  // The cube lines must carry red: nothing the previous drawing left may tint
  // or blend them away.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glColor3f(1, 1, 1);
  glViewport(0, 0, PATHS_WIDTH, PATHS_HEIGHT);
  // Depth is neither tested nor written here: clearing it would only cost
  // the renderer a pass over the whole depth buffer every frame.
  glClear(GL_COLOR_BUFFER_BIT);
  glLineWidth(1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(90, 16.0 / 9.0, 0.1, 10000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(2, 2, 2, 0, 0, 0, 0, 1, 0);
  for (int32_t i = 1; i <= 10; ++i) {
    if (SEEDING) {
      DRAWCUBELINE(static_cast<float>(i) / 10.0f);
      continue;
    }
    const double pi = 3.14159265358979323846;
    glLineWidth(static_cast<GLfloat>(1.0 + std::fabs(5.0 * std::sin(i * pi / 10.0 + FRAME / 10.0))));
    glPushMatrix();
    glRotatef(static_cast<GLfloat>(FRAME / 4.0), RAND[i].X, RAND[i].Y, RAND[i].Z);
    DRAWCUBELINE(static_cast<float>(i) / 10.0f);
    glPopMatrix();
  }
}

void PATHS_READSCREEN(void) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, PATHS_WIDTH, PATHS_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, SCREEN);
}

PATHS_FRAME PATHS_READFRAME(void) {
  // The red channel alone, one byte a pixel: all the lit mask looks at. From
  // a red-only target the renderer copies it as it stands.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, PATHS_WIDTH, PATHS_HEIGHT, GL_RED, GL_UNSIGNED_BYTE, g_readback);
  return PATHS_FRAME{g_readback, 1, 0};
}

// ---------------------------------------------------------------------------
// Seeding and stepping, one particle block at a time
// ---------------------------------------------------------------------------
// A block works on a copy of its stream, kept in registers, and stores it
// back at the end: the streams of neighbouring blocks share cache lines, and
// two threads updating them there would take the lines from each other at
// every draw.
static void seed_block(int32_t block, int32_t count, bool dark, const uint8_t *mask) {
  PATHS_RNG rng = g_streams[block];
  const int32_t end = std::min(count, (block + 1) * PATHS_BLOCK);
  for (int32_t b = block * PATHS_BLOCK; b < end; ++b) {
    for (int32_t tries = 1;; ++tries) {
      XA[b] = static_cast<float>(rng.RANDOM(PATHS_WIDTH));
      YA[b] = static_cast<float>(rng.RANDOM(PATHS_HEIGHT));
      XXA[b] = rng.STEP();
      YYA[b] = rng.STEP();
      if (!outside(mask, XA[b], YA[b], XXA[b], YYA[b])) break;
      if (dark || tries >= PATHS_MAXTRIES) {  // nowhere to go: start at rest
        XXA[b] = 0.0f;
        YYA[b] = 0.0f;
        break;
      }
    }
  }
  g_streams[block] = rng;
}

// Moves the staged keys of frames (f rounded down to PATHS_STAGE) .. f of a
// block into its paths and fills every ease term those keys complete, with
// SPLINE_INIT_EASE on the same operands SPLINE_INITIALIZE uses; at the last
// key N - 1 the paths are then exactly what SPLINE_INITIALIZE would give.
// The operands come from the stage, and the keys and ease terms go out with
// streaming stores: the paths are not read again before the show plays, so
// their cache lines are neither fetched nor kept (fetching them, a path
// length apart, took most of the steps' time). Every key is 16-byte aligned:
// the block is page-aligned and made of whole vectors.
static inline void put_key(PLN_VECTOR *to, const PLN_VECTOR &v) { _mm_stream_ps(&to->X, _mm_loadu_ps(&v.X)); }

static void flush_block(int32_t block, int32_t count, SPLINE *SP, int32_t f, int32_t n) {
  const int32_t base = f - f % PATHS_STAGE;
  const int32_t end = std::min(count, (block + 1) * PATHS_BLOCK);
  for (int32_t b = block * PATHS_BLOCK; b < end; ++b) {
    PLN_VECTOR *const K = g_stage[block][b - block * PATHS_BLOCK];
    // Key j of the path, for j from base - 2 on.
    auto key = [&](int32_t j) -> const PLN_VECTOR & { return K[PATHS_STAGEKEEP + j - base]; };
    PLN_VECTOR *P = SP[b].POSITION;
    PLN_VECTOR *E = SP[b].EASE;
    for (int32_t j = base; j <= f; ++j) put_key(P + j, key(j));
    PLN_VECTOR e;
    for (int32_t i = std::max(base - 1, 0); i < f; ++i) {
      if (i == 0)
        SPLINE_INIT_EASE(e, key(0), key(1));
      else
        SPLINE_INIT_EASE(e, key(i - 1), key(i + 1));
      put_key(E + i, e);
    }
    if (f == n - 1) {
      if (n == 1)
        e = PLN_VECTOR{0.0f, 0.0f, 0.0f, 0.0f};
      else
        SPLINE_INIT_EASE(e, key(n - 2), key(n - 1));
      put_key(E + n - 1, e);
    } else {
      // The next stage starts at f + 1: its two keys before.
      K[0] = key(f - 1);
      K[1] = key(f);
    }
  }
  // Streaming stores are weakly ordered: they are complete before the block
  // is reported done.
  _mm_sfence();
}

static void step_block(int32_t block, int32_t count, SPLINE *SP, int32_t f, int32_t n, bool dark,
                       const uint8_t *mask) {
  PATHS_RNG rng = g_streams[block];
  const int32_t end = std::min(count, (block + 1) * PATHS_BLOCK);
  for (int32_t b = block * PATHS_BLOCK; b < end; ++b) {
    if (!dark) {
      float x = rng.STEP();
      float y = rng.STEP();
      for (int32_t tries = 1; outside(mask, XA[b], YA[b], x + XXA[b], y + YYA[b]); ++tries) {
        if (tries >= PATHS_MAXTRIES) {  // no reachable lit pixel: stay, at rest
          XXA[b] = YYA[b] = x = y = 0.0f;
          break;
        }
        XXA[b] = rng.STEP();
        YYA[b] = rng.STEP();
        x = rng.STEP();
        y = rng.STEP();
      }
      // The very sum the pixel test checked, so the key lies on that pixel.
      XA[b] = (x + XXA[b]) + XA[b];
      YA[b] = (y + YYA[b]) + YA[b];
    }
    g_stage[block][b - block * PATHS_BLOCK][PATHS_STAGEKEEP + f % PATHS_STAGE] = PLN_VECTOR{XA[b], YA[b], 0.0f, 0.0f};
  }
  g_streams[block] = rng;
  if (f % PATHS_STAGE == PATHS_STAGE - 1 || f == n - 1) flush_block(block, count, SP, f, n);
}

// The steps run on a thread of their own, one job after the other in the
// order they were posted: the seeding of a part, then its frames. The caller
// draws and masks frames ahead of them, up to PATHS_AHEAD, into a ring of
// masks: the renderer is held up only when the steps fall that far behind,
// and the steps use whatever processor time the renderer leaves, such as the
// loading screen's pauses. Jobs still run strictly in order, so every stream
// draws the same numbers as when drawing and stepping took turns.
static constexpr int32_t PATHS_AHEAD = 8;
static uint8_t g_masks[PATHS_AHEAD][PATHS_MASKBYTES];

struct PATHS_JOB {
  int32_t PART;
  int32_t FRAME;  // -1: the seeding
  int32_t COUNT, THREADS;
  bool DARK;
  const uint8_t *MASK;
};

static void run_block(const PATHS_JOB &j, int32_t block) {
  if (j.FRAME < 0)
    seed_block(block, j.COUNT, j.DARK, j.MASK);
  else
    step_block(block, j.COUNT, PATHS_SETS[j.PART - 1], j.FRAME, PATHS_POSKEYS[j.PART - 1], j.DARK, j.MASK);
}

// A job's particle blocks are independent of each other: the stepper thread
// and the workers it starts for the job take them one at a time, and so does
// the caller whenever it has to wait for the steps. (The steps keep the
// caller's priority: at a lower one they gained a little on an idle machine,
// but on one busy with other programs they got next to no time, and the
// start-up took a minute.)
class PATHS_STEPPER {
 public:
  PATHS_STEPPER() {
    try {
      m_thread = std::thread([this] { loop(); });
    } catch (...) {
      // No thread: every job runs in POST, as the caller's own work.
    }
  }
  ~PATHS_STEPPER() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  // Queues a job; returns its number (0, 1, ...).
  int64_t POST(const PATHS_JOB &job) {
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
  // Returns once the first COUNT jobs posted are done, working on the
  // running job's blocks meanwhile.
  void WAIT(int64_t count) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done >= count || (m_running && m_next < m_blocks); });
        if (m_done >= count) return;
      }
      take_block();
    }
  }
  int64_t POSTED(void) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted;
  }

 private:
  void loop(void) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [&] { return m_quit || !m_queue.empty(); });
      if (m_queue.empty()) return;
      const PATHS_JOB job = m_queue.front();
      m_queue.pop_front();
      lock.unlock();
      run(job);
      lock.lock();
    }
  }

  // Runs JOB's blocks on its THREADS threads (this one among them) and
  // whoever else takes them; returns when all are done.
  void run(const PATHS_JOB &job) {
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
          while (take_block()) {
          }
        });
    } catch (...) {
      // Fewer threads only cost time: the blocks left are taken by the others.
    }
    while (take_block()) {
    }
    for (auto &th : pool) th.join();
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [&] { return m_finished == m_blocks; });
      m_running = false;
      ++m_done;
    }
    m_changed.notify_all();
  }

  // Runs the next block of the running job; false when none is left.
  bool take_block(void) {
    PATHS_JOB job;
    int32_t block;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_running || m_next >= m_blocks) return false;
      job = m_job;
      block = m_next++;
    }
    run_block(job, block);
    bool last;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      last = ++m_finished == m_blocks;
    }
    if (last) m_changed.notify_all();
    return true;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;  // a job posted, started or done, or its last block done
  std::deque<PATHS_JOB> m_queue;
  int64_t m_posted = 0, m_done = 0;
  bool m_quit = false;
  // The running job and its blocks: the next one to take, the ones done.
  bool m_running = false;
  PATHS_JOB m_job{};
  int32_t m_blocks = 0, m_next = 0, m_finished = 0;
  std::thread m_thread;
};

// Masks FRAME into the next free mask of the ring and posts its job.
static void post_frame(PATHS_STEPPER &stepper, const PATHS_FRAME &frame, PATHS_JOB job) {
  const int64_t number = stepper.POSTED();
  // The mask's last user is the job PATHS_AHEAD before this one.
  stepper.WAIT(number - PATHS_AHEAD + 1);
  uint8_t *mask = g_masks[number % PATHS_AHEAD];
  job.DARK = !PATHS_LITMASK(frame, mask);
  job.MASK = mask;
  stepper.POST(job);
}

static void compute_part(PATHS_STEPPER &stepper, int32_t part, int32_t count, int32_t threads,
                         PATHS_DRAWFRAME_t draw, PATHS_LOADING_t loading, void *user) {
  const int32_t n = PATHS_POSKEYS[part - 1];
  post_frame(stepper, draw(part, 0, true, user), PATHS_JOB{part, -1, count, threads, false, nullptr});
  for (int32_t f = 0; f < n; ++f) {
    if (f % 20 == 0 && loading) loading(user);
    post_frame(stepper, draw(part, f, false, user), PATHS_JOB{part, f, count, threads, false, nullptr});
  }
}

size_t PATHS_MEMORY(int32_t PARTICLES) {
  size_t keys = 0;
  for (int32_t n : PATHS_POSKEYS) keys += static_cast<size_t>(n);
  return keys * static_cast<size_t>(PARTICLES) * 2 * sizeof(PLN_VECTOR);
}

// The system backs a fresh block page by page as the keys first reach it,
// and clearing the pages is a large share of the precomputation's work. A
// thread of its own has them backed ahead, from the first part's keys on,
// while the rest of the start-up and the precomputation leave a core idle.
static std::atomic<bool> g_prefault_stop{false};
// A program that ends before the precomputation (a dialog cancelled, a
// missing file) stops the thread on its way out instead of aborting on it.
static struct PREFAULTER {
  std::thread THREAD;
  void STOP() {
    g_prefault_stop = true;
    if (THREAD.joinable()) THREAD.join();
    g_prefault_stop = false;
  }
  ~PREFAULTER() { STOP(); }
} g_prefaulter;
// Particles of the block that PATHS_RESERVE allocated and no precomputation
// has used yet (0: none).
static int32_t g_reserved;


static void start_prefault(size_t bytes) {
  char *block = reinterpret_cast<char *>(g_paths);
  try {
    g_prefaulter.THREAD = std::thread([block, bytes] {
      constexpr size_t chunk = size_t{8} << 20;
      for (size_t done = 0; done < bytes && !g_prefault_stop.load(std::memory_order_relaxed); done += chunk)
        paths_block_prefault(block + done, std::min(chunk, bytes - done));
    });
  } catch (...) {
    // Without the thread the steps back the pages themselves.
  }
}

static void free_stage(void) {
  paths_block_free(g_stage);
  g_stage = nullptr;
}

void PATHS_FREE(void) {
  g_prefaulter.STOP();
  g_reserved = 0;
  free_stage();
  paths_block_free(g_paths);
  g_paths = nullptr;
  for (int32_t p = 0; p < PATHS_PARTS; ++p) {
    for (int32_t b = 0; b < PATHS_PARTICLES; ++b) PATHS_SETS[p][b] = SPLINE{};
  }
}

// Allocates the paths' block (positions, then ease terms, of part 1, then
// part 2 ...) and the staging area, and points the first COUNT paths of each
// set into the block. False (all released) when any of them is missing.
static bool allocate_paths(int32_t count) {
  const size_t need = PATHS_MEMORY(count);
  const uint64_t avail = SYS_MemAvail();
  // The system overcommits: a block it grants may still be missing when it is
  // written. Ask for what the machine can give before taking it.
  if (avail && need > avail) {
    SYS_DBG(DBG_ERROR, "[demo]", "particle paths need %zu MB, %llu MB available\n", need >> 20,
            static_cast<unsigned long long>(avail >> 20));
    return false;
  }
  g_paths = static_cast<PLN_VECTOR *>(paths_block_alloc(need));
  g_stage = static_cast<PATHS_STAGEBLOCK *>(paths_block_alloc(sizeof(PATHS_STAGEBLOCK) * PATHS_STREAMS));
  if (!g_paths || !g_stage) {
    SYS_DBG(DBG_ERROR, "[demo]", "particle paths: no memory for %zu MB\n", need >> 20);
    PATHS_FREE();
    return false;
  }
  PLN_VECTOR *next = g_paths;
  for (int32_t p = 0; p < PATHS_PARTS; ++p) {
    const size_t keys = static_cast<size_t>(PATHS_POSKEYS[p]) * count;
    PLN_VECTOR *position = next, *ease = next + keys;
    next += 2 * keys;
    for (int32_t b = 0; b < count; ++b) {
      SPLINE &s = PATHS_SETS[p][b];
      s.POSKEYS = PATHS_POSKEYS[p];
      s.POSITION = position + static_cast<size_t>(b) * PATHS_POSKEYS[p];
      s.EASE = ease + static_cast<size_t>(b) * PATHS_POSKEYS[p];
    }
  }
  return true;
}

bool PATHS_RESERVE(int32_t PARTICLES) {
  if (PARTICLES < 1 || PARTICLES > PATHS_PARTICLES) return false;
  if (g_reserved == PARTICLES) return true;
  PATHS_FREE();
  if (!allocate_paths(PARTICLES)) return false;
  g_reserved = PARTICLES;
  start_prefault(PATHS_MEMORY(PARTICLES));
  return true;
}

bool PATHS_PRECOMPUTE(PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING, void *USER,
                      int32_t PARTICLES, int32_t THREADS) {
  if (!DRAW || PARTICLES < 1 || PARTICLES > PATHS_PARTICLES) return false;
  // A reserved block of the right size is taken as it is, its backing
  // perhaps under way; anything else is released and allocated afresh.
  if (!PATHS_RESERVE(PARTICLES)) return false;
  g_reserved = 0;
  if (THREADS <= 0) {
    const unsigned hc = std::thread::hardware_concurrency();
    THREADS = hc ? static_cast<int32_t>(hc) : 1;
  }
  for (int32_t k = 0; k < PATHS_STREAMS; ++k) g_streams[k].SEED(PATHS_SEED, k + 1);
  {
    PATHS_STEPPER stepper;
    for (int32_t part = 1; part <= PATHS_PARTS; ++part)
      compute_part(stepper, part, PARTICLES, THREADS, DRAW, LOADING, USER);
    stepper.WAIT(stepper.POSTED());
  }
  g_prefaulter.STOP();
  free_stage();
  return true;
}

void PATHS_RUN(PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING, void *USER) {
  if (PATHS_PRECOMPUTE(DRAW, LOADING, USER)) return;
  char text[128];
  std::snprintf(text, sizeof text, "Not enough memory for the particle paths (%zu MB needed).",
                PATHS_MEMORY(PATHS_PARTICLES) >> 20);
  MSGBOX(text);
}
