// What the simulated line's stand-in costs on this machine, without knqp or the simulator: one
// byte there and back between two processes over a bare pseudo-terminal, many times, a pause
// between round trips so that both sides fall asleep as they do between exchanges.
//
//   pty_round_trip [--awake] [COUNT [PAUSE_US]]   (default 2000 round trips, 2000 us apart)
//
// --awake holds every CPU out of deep idle meanwhile, as the image benchmark's "on time" set-up.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool WaitAndRead(int fd, char& byte) {
    pollfd wait = {fd, POLLIN, 0};
    return poll(&wait, 1, 5000) == 1 && read(fd, &byte, 1) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool awake = argc > 1 && std::strcmp(argv[1], "--awake") == 0;
    if (awake) {
        --argc;
        ++argv;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int pauseUs = argc > 2 ? std::atoi(argv[2]) : 2000;
    int master = -1;
    int slave = -1;
    if (count < 1 || pauseUs < 0 || openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "usage: pty_round_trip [--awake] [COUNT [PAUSE_US]]\n");
        return 2;
    }
    // Held for as long as the descriptor stays open, that is until exit.
    const int qos = awake ? open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC) : -1;
    const std::int32_t noLatency = 0;
    if (awake && (qos < 0 || write(qos, &noLatency, sizeof noLatency) != sizeof noLatency)) {
        std::perror("pty_round_trip: /dev/cpu_dma_latency");
        return 1;
    }
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const pid_t echo = fork();
    if (echo == 0) {
        char byte = 0;
        while (WaitAndRead(slave, byte) && byte != 'q') {
            if (write(slave, &byte, 1) != 1) break;
        }
        _exit(0);
    }
    std::vector<double> micros;
    char byte = 'x';
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        const auto start = std::chrono::steady_clock::now();
        if (write(master, &byte, 1) != 1 || !WaitAndRead(master, byte)) {
            std::fprintf(stderr, "pty_round_trip: the echo did not answer\n");
            return 1;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    byte = 'q';
    if (write(master, &byte, 1) == 1) waitpid(echo, nullptr, 0);
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) {
        return micros[static_cast<std::size_t>(share * static_cast<double>(micros.size() - 1))];
    };
    std::printf("%d round trips, %d us apart%s: median %.1f us, 10th percentile %.1f, 90th %.1f\n",
                count, pauseUs, awake ? ", CPUs held awake" : "", at(0.5), at(0.1), at(0.9));
    return 0;
}
