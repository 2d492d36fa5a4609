// Linked into the tests only in the ThreadSanitizer build.
//
// The framework's CriticalSection asks for priority-inheriting mutexes, and glibc's
// priority-inheritance path aborts under ThreadSanitizer's interceptors (tpp.c assertion) at the
// first contended lock. The sanitizer does not model priorities anyway, so in this build the
// request is accepted and ignored; locking, and what the sanitizer checks, are unchanged.
#include <pthread.h>

extern "C" int pthread_mutexattr_setprotocol (pthread_mutexattr_t*, int)
{
    return 0;
}
