/* What an idle refresh costs a program that does nothing else: it sleeps on
 * a 5-second timerfd beside its standard input, as the collector's main loop
 * does, writes a line of a record's length at each expiry, and ends when its
 * input does. The benchmarks run it alongside the collector, so that the
 * collector's CPU time per refresh can be read against what waking up at all
 * costs on the same machine at the same time. */
#include <poll.h>
#include <stdint.h>
#include <sys/timerfd.h>
#include <unistd.h>

static const char line[] =
    "{\"event\":\"refresh\",\"process\":\"alpha.app\",\"bundle_id\":\"alpha.app\",\"idle_seconds\":0,"
    "\"url\":\"\",\"window_title\":\"Alpha\",\"keys_total\":0,\"clicks_total\":0}\n";

int main(void) {
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    struct itimerspec period = {{5, 0}, {5, 0}};
    if (timer < 0 || timerfd_settime(timer, 0, &period, 0) != 0) return 1;
    if (write(1, line, sizeof line - 1) < 0) return 1;
    for (;;) {
        struct pollfd fds[2] = {{timer, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) {
            char dropped[256];
            if (read(0, dropped, sizeof dropped) <= 0) return 0;
        }
        uint64_t expirations;
        if ((fds[0].revents & POLLIN) && read(timer, &expirations, sizeof expirations) > 0) {
            if (write(1, line, sizeof line - 1) < 0) return 1;
        }
    }
}
