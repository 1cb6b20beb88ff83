// The host's C library as macOS has it, for checking on other machines the
// files the macOS build compiles. Forced in before each file: it takes in the
// host's headers once, then takes away what macOS lacks, so that a use of it
// fails to compile as it would on a Mac, and adds the Apple extensions the
// sources call. Written from the interfaces' manual pages.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__cplusplus) && __cplusplus >= 202002L
// The host's C++ library waits on its own futexes through syscall, in its headers.
#include <atomic>
#include <semaphore>
#endif

// Flags and constants that exist only on Linux.
#undef F_SETPIPE_SZ
#undef F_GETPIPE_SZ
#undef O_PATH
#undef O_TMPFILE
#undef O_DIRECT
#undef O_NOATIME
#undef SOCK_CLOEXEC
#undef SOCK_NONBLOCK
#undef MSG_NOSIGNAL
#undef MSG_MORE
#undef POSIX_SPAWN_USEVFORK
#undef CLOCK_BOOTTIME
#undef SIGRTMIN
#undef SIGRTMAX
#undef P_PIDFD

// Calls that exist only on Linux (or glibc); `syscall` is deprecated on macOS
// and its numbers are not Linux's.
#pragma GCC poison syscall pidfd_open pidfd_send_signal pidfd_getfd posix_spawn_file_actions_addclosefrom_np
#pragma GCC poison pipe2 dup3 accept4 ppoll close_range closefrom execvpe
#pragma GCC poison epoll_create epoll_create1 epoll_ctl epoll_wait epoll_pwait eventfd signalfd timerfd_create
#pragma GCC poison inotify_init inotify_init1 inotify_add_watch memfd_create prctl gettid getrandom getauxval
#pragma GCC poison sched_getaffinity sched_setaffinity clock_nanosleep sigtimedwait sigwaitinfo sigqueue
#pragma GCC poison posix_fallocate fallocate mremap memrchr mempcpy rawmemchr secure_getenv pthread_getattr_np
#pragma GCC poison malloc_trim malloc_usable_size mallinfo mallopt get_nprocs

// Apple's extension of posix_spawnattr_setflags: the child keeps only the
// descriptors the file actions name.
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000
