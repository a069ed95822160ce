// kelsplit-runstat: runs one command and reports its wall time, CPU time and
// peak resident memory, measured with wait4 (so with nanosecond wall-clock
// precision, which the time formats of the shell and of /usr/bin/time lack).
//
//   kelsplit-runstat [-o FILE] [-e FILE] -- COMMAND [ARGS...]
//
// -o and -e redirect the command's standard output and error (e.g. -o /dev/null
// in place of a shell redirection, whose shell would be measured too). One line
// goes to standard output:
//   wall=SECONDS user=SECONDS sys=SECONDS maxrss_kb=KB status=N
// and the exit status is the command's (128 + signal when it was killed).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const timeval &tv) {
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

bool redirect(const char *path, int fd) {
    const int f = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (f < 0 || dup2(f, fd) < 0)
        return false;
    close(f);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const char *outPath = nullptr;
    const char *errPath = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--")) {
            ++i;
            break;
        }
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            outPath = argv[++i];
        else if (!std::strcmp(argv[i], "-e") && i + 1 < argc)
            errPath = argv[++i];
        else
            break;
    }
    if (i >= argc) {
        std::fputs("Usage: kelsplit-runstat [-o FILE] [-e FILE] -- COMMAND [ARGS...]\n", stderr);
        return 2;
    }

    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("kelsplit-runstat: fork");
        return 2;
    }
    if (pid == 0) {
        if ((outPath && !redirect(outPath, STDOUT_FILENO)) ||
            (errPath && !redirect(errPath, STDERR_FILENO))) {
            std::perror("kelsplit-runstat: redirect");
            _exit(127);
        }
        execvp(argv[i], argv + i);
        std::fprintf(stderr, "kelsplit-runstat: can't run %s: %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("kelsplit-runstat: wait4");
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall =
        double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("wall=%.6f user=%.3f sys=%.3f maxrss_kb=%ld status=%d\n", wall,
                seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss, code);
    return code;
}
