/* The cost of waking up alone: a process that does nothing but wake on the terminal's
 * own schedule (one thread with timers of 15, 45, 300 and 500 ms, a second thread that
 * polls every 100 ms like the bell thread) and then sleep again. Runs until killed. */
#include <poll.h>
#include <pthread.h>
#include <time.h>

static long long NowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

static void* Bell(void* unused)
{
    (void)unused;
    for (;;) {
        struct timespec d = {0, 100 * 1000000L};
        nanosleep(&d, 0);
    }
    return 0;
}

int main(void)
{
    pthread_t bell;
    pthread_create(&bell, 0, Bell, 0);
    const int interval[4] = {15, 45, 300, 500};
    long long due[4];
    for (int i = 0; i < 4; ++i)
        due[i] = NowMs() + interval[i];
    for (;;) {
        long long next = due[0];
        for (int i = 1; i < 4; ++i)
            if (due[i] < next)
                next = due[i];
        long long wait = next - NowMs();
        poll(0, 0, wait > 0 ? (int)wait : 0);
        long long now = NowMs();
        for (int i = 0; i < 4; ++i)
            if (due[i] <= now)
                due[i] += interval[i];
    }
}
