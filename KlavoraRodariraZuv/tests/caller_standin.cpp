// Stands in for the helper's callers in tests: starts the program named by its first argument with
// the rest as that program's arguments, standard streams inherited, and waits for it. Installed as
// the main application it starts the sidecar, installed as the sidecar it starts the helper.

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0) return 1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
