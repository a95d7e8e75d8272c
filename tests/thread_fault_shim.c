// SPDX-License-Identifier: GPL-3.0-or-later
// Test-only LD_PRELOAD library that makes thread creation fail on demand, as a
// system out of threads does. While the file named by VEK_THREAD_FAULT_FILE
// exists, it holds the number of threads still granted: each pthread_create
// that is granted writes the count less one back, and once it is 0 every
// pthread_create fails with EAGAIN. Without the file nothing changes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

// 1 when the next thread is granted.
static int grant(void) {
    const char* path = getenv("VEK_THREAD_FAULT_FILE");
    if (!path) return 1;
    pthread_mutex_lock(&lock);
    int granted = 1;
    FILE* file = fopen(path, "r+");
    if (file) {
        long left = 0;
        if (fscanf(file, "%ld", &left) != 1) left = 0;
        granted = left > 0;
        if (granted) {
            rewind(file);
            fprintf(file, "%ld\n", left - 1);  // never longer than what it replaces
        }
        fclose(file);
    }
    pthread_mutex_unlock(&lock);
    return granted;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static create_fn real_create;
    if (!real_create) real_create = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    if (!grant()) return EAGAIN;
    return real_create(thread, attr, start, arg);
}
