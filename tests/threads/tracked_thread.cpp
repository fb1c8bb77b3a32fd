#include "tests/threads/tracked_thread.h"

#include <cstdlib>
#include <utility>

#if defined(JBIG_HAVE_HELGRIND_H)
#include <valgrind/helgrind.h>
#endif

namespace {

// Helgrind learns a new thread's pthread_t in its wrapper of pthread_create, which it
// binds by the versioned names pthread_create@GLIBC_*. Valgrind sees versioned names
// only in a symbol table; the 32-bit C library here (libc6-i386) has none beside the
// dynamic one and no detached debug symbols, so the wrapper is never bound, and the
// first pthread_join then stops Helgrind with "Assertion 'found' failed" (its join
// wrapper looks up a thread that never registered). The thread tells Helgrind itself,
// with the request the wrapper makes. Outside Valgrind the request is a few no-op
// instructions; other tools (DRD) ignore it; where the wrapper does bind, the second
// registration of the same thread replaces the first.
void announceThreadToHelgrind() {
#if defined(JBIG_HAVE_HELGRIND_H)
    VALGRIND_DO_CLIENT_REQUEST_STMT(_VG_USERREQ__HG_SET_MY_PTHREAD_T, pthread_self(), 0, 0, 0, 0);
#endif
}

}  // namespace

TrackedThread::TrackedThread(std::function<void()> body)
    : thread_([body = std::move(body)] {
          announceThreadToHelgrind();
          body();
      }) {}

TrackedThread::~TrackedThread() {
    if (thread_.joinable()) thread_.join();
}

void TrackedThread::join() { thread_.join(); }

ThreadBarrier::ThreadBarrier(unsigned count) {
    if (pthread_barrier_init(&barrier_, nullptr, count) != 0) std::abort();
}

ThreadBarrier::~ThreadBarrier() { pthread_barrier_destroy(&barrier_); }

void ThreadBarrier::wait() { pthread_barrier_wait(&barrier_); }
