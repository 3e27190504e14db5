// Mutexes and threads over POSIX threads.
//
// Mutexes are recursive, as the critical sections the framework was built
// around are: a thread that holds one may take it again. Started threads are
// listed (under the list lock) so that SYS_ThreadSelf can find the record of
// the calling thread and SYS_ThreadDone can report those still running.
#include "base_core.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "pthread_t fits the record's id");

struct SYS_Mutex_t {
    pthread_mutex_t m;
};

// --- process-wide state ----------------------------------------------------
static SYS_Mutex_t *thread_global_lock = nullptr;
static SYS_Mutex_t *thread_list_lock = nullptr;
static SYS_List_t *thread_list = nullptr;

SYS_Mutex_t *SYS_MutexCreate(void)
{
    errClear();
    auto *m = static_cast<SYS_Mutex_t *>(SYS_MemGet(sizeof(SYS_Mutex_t), "SYS_Mutex_t"));
    if (!m) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->m, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}

void SYS_MutexDestroy(SYS_Mutex_t *m)
{
    if (!m)
        return;
    pthread_mutex_destroy(&m->m);
    SYS_MemFree(m);
}

void SYS_MutexLock(SYS_Mutex_t *m)
{
    if (m)
        pthread_mutex_lock(&m->m);
}

void SYS_MutexUnlock(SYS_Mutex_t *m)
{
    if (m)
        pthread_mutex_unlock(&m->m);
}

int SYS_ThreadInit(void)
{
    if (!thread_global_lock)
        thread_global_lock = SYS_MutexCreate();
    if (!thread_list_lock)
        thread_list_lock = SYS_MutexCreate();
    errClear();
    return 0;
}

// Written by the thread itself, read by others.
static int state_of(SYS_Thread_t *t)
{
    return __atomic_load_n(&t->state, __ATOMIC_ACQUIRE);
}

static void free_record(SYS_Thread_t *t)
{
    SYS_MemFree(t->name);
    SYS_MemFree(t);
}

// Removes T from the list; true when it was listed.
static bool unlist(SYS_Thread_t *t)
{
    SYS_MutexLock(thread_list_lock);
    bool found = false;
    for (SYS_List_t *n = thread_list; n; n = n->next)
        if (n->data == t)
            found = true;
    if (found)
        thread_list = SYS_ListDelItem(thread_list, t);
    SYS_MutexUnlock(thread_list_lock);
    return found;
}

int SYS_ThreadDone(void)
{
    SYS_MutexLock(thread_list_lock);
    SYS_List_t *list = thread_list;
    thread_list = nullptr;
    SYS_MutexUnlock(thread_list_lock);
    for (SYS_List_t *n = list; n; n = n->next) {
        auto *t = static_cast<SYS_Thread_t *>(n->data);
        if (state_of(t) != 2) {
            SYS_DBG(2, "[thread]", "!!! Unterminated thread: \"%s\"\n", t->name ? t->name : "");
            // Still running: leave the record to it, it may still read it.
            continue;
        }
        pthread_join(static_cast<pthread_t>(t->id), nullptr);
        free_record(t);
    }
    if (list)
        SYS_ListRemove(list);
    SYS_MutexDestroy(thread_list_lock);
    thread_list_lock = nullptr;
    SYS_MutexDestroy(thread_global_lock);
    thread_global_lock = nullptr;
    errClear();
    return 0;
}

static void *thread_start(void *p)
{
    auto *t = static_cast<SYS_Thread_t *>(p);
    __atomic_store_n(&t->thread_id, syscall(SYS_gettid), __ATOMIC_RELEASE);
    __atomic_store_n(&t->state, 1, __ATOMIC_RELEASE);
    int code = t->proc(t->arg);
    t->exit = code;
    __atomic_store_n(&t->state, 2, __ATOMIC_RELEASE);
    return nullptr;
}

static void apply_priority(SYS_Thread_t *t, int priority)
{
    // Raising the priority needs privileges the show does not have; lowering
    // works through the nice value of the thread.
    int nice_value;
    switch (priority) {
        case -1: nice_value = 5; break;
        case 1: nice_value = -5; break;
        case 2: nice_value = -10; break;
        default: return;
    }
    long tid = __atomic_load_n(&t->thread_id, __ATOMIC_ACQUIRE);
    if (tid > 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value);
}

SYS_Thread_t *SYS_ThreadCreate(SYS_ThreadProc_t proc, void *arg, int priority, const char *name)
{
    errClear();
    if (!proc) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    if (!name)
        name = "";
    SYS_DBG(2, "[thread]", "create thread: \"%s\"\n", name);
    auto *t = static_cast<SYS_Thread_t *>(SYS_MemGet(sizeof(SYS_Thread_t), "SYS_Thread_t"));
    if (!t) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    t->proc = proc;
    t->arg = arg;
    t->name = SYS_StrDup(name);
    // Listed before it starts, so that SYS_ThreadSelf in the new thread finds it.
    SYS_MutexLock(thread_list_lock);
    SYS_List_t *l = SYS_ListAddFirst(thread_list, t);
    if (l)
        thread_list = l;
    SYS_MutexUnlock(thread_list_lock);
    if (!l) {
        free_record(t);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    pthread_t id;
    if (pthread_create(&id, nullptr, thread_start, t) != 0) {
        unlist(t);
        free_record(t);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    t->id = static_cast<unsigned long>(id);
    // Wait briefly for the kernel id, needed for the priority.
    for (int i = 0; i < 200 && state_of(t) == 0; i++)
        SYS_Sleep(1);
    apply_priority(t, priority);
    SYS_DBG(2, "[thread]", "thread created: \"%s\" (priority: %d)\n", name, priority);
    return t;
}

SYS_Thread_t *SYS_ThreadSelf(void)
{
    SYS_Sleep(25);
    long tid = syscall(SYS_gettid);
    SYS_Thread_t *found = nullptr;
    SYS_MutexLock(thread_list_lock);
    for (SYS_List_t *n = thread_list; n; n = n->next) {
        auto *t = static_cast<SYS_Thread_t *>(n->data);
        if (__atomic_load_n(&t->thread_id, __ATOMIC_ACQUIRE) == tid) {
            found = t;
            break;
        }
    }
    SYS_MutexUnlock(thread_list_lock);
    if (!found) {
        SYS_DbgPrintf(1, "[thread] (%s:%d) !!! list is NULL\n", SYS_FILE_BASE, __LINE__);
        exit(1);
    }
    return found;
}

void SYS_ThreadExit(int code)
{
    SYS_Thread_t *t = SYS_ThreadSelf();
    SYS_DBG(2, "[thread]", "[SYS_ThreadExit] thread: '%s' state: %d\n", t->name ? t->name : "", t->state);
    unlist(t);
    pthread_detach(pthread_self());
    free_record(t);
    pthread_exit(reinterpret_cast<void *>(static_cast<intptr_t>(code)));
}

int SYS_ThreadKill(SYS_Thread_t *thread)
{
    errClear();
    if (!thread || !unlist(thread)) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    const char *name = thread->name ? thread->name : "";
    SYS_DBG(2, "[thread]", "[SYS_ThreadKill] terminate thread: \"%s\"\n", name);
    pthread_t id = static_cast<pthread_t>(thread->id);
    if (state_of(thread) != 2)
        pthread_cancel(id);
    pthread_join(id, nullptr);
    SYS_DBG(2, "[thread]", "[SYS_ThreadKill] thread: '%s' state: %d\n", name, thread->state);
    free_record(thread);
    return 0;
}
