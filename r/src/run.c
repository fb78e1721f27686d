/* Running the program without a shell: its arguments as they are, standard input and output
   on /dev/null, standard error into a file. An interrupt in R ends the program (SIGTERM, on
   which it removes its unfinished outputs), and then R. */
#define _GNU_SOURCE
#include <R.h>
#include <Rinternals.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <poll.h>
#include <sys/syscall.h>
#endif

#include "ldsub.h"

extern char** environ;

static void check_interrupt(void* unused) {
    (void)unused;
    R_CheckUserInterrupt();
}

/* TRUE when the user asked R to stop; R handles the interrupt when the call returns. */
static int interrupted(void) { return !R_ToplevelExec(check_interrupt, NULL); }

static int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

/* ldsub_run(program, args, stderr_path): the exit status of the program (128 + the signal's
   number when a signal ended it), -errno when it could not be started, or NA when an
   interrupt in R ended it (the interrupt is taken: the R code raises it again). */
SEXP ldsub_run(SEXP program, SEXP args, SEXP stderr_path) {
    const int n = LENGTH(args);
    char** argv = (char**)R_alloc((size_t)n + 2, sizeof(char*));
    argv[0] = (char*)translateChar(STRING_ELT(program, 0));
    for (int i = 0; i < n; ++i) argv[i + 1] = (char*)translateChar(STRING_ELT(args, i));
    argv[n + 1] = NULL;
    const char* err = R_ExpandFileName(translateChar(STRING_ELT(stderr_path, 0)));

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ScalarInteger(-ENOMEM);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int failed = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return ScalarInteger(-failed);

    /* Wait for the end, looking for an interrupt every 0.1 s: on Linux the process's file
       descriptor wakes the wait at once when it ends; elsewhere the wait polls, every 0.2 ms
       during the first 0.1 s, then less often, up to every 10 ms. */
    int handle = -1;
#if defined(__linux__) && defined(SYS_pidfd_open)
    handle = (int)syscall(SYS_pidfd_open, pid, 0);
#endif
    long pause = 200000;
    long waited = 0;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            status = -errno;
            break;
        }
        if (interrupted()) {
            kill(pid, SIGTERM);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            if (handle >= 0) close(handle);
            return ScalarInteger(NA_INTEGER);
        }
#ifdef __linux__
        if (handle >= 0) {
            struct pollfd end = {handle, POLLIN, 0};
            poll(&end, 1, 100);
            continue;
        }
#endif
        struct timespec t = {0, pause};
        nanosleep(&t, NULL);
        waited += pause;
        if (waited > 100000000L && pause < 10000000L) pause *= 2;
    }
    if (handle >= 0) close(handle);
    return ScalarInteger(status < 0 ? status : exit_status(status));
}
