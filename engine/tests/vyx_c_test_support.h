/*
 * What the C programs that drive libVyxEngine.so as a foreign caller share: failure
 * counting checks, and the library opened with dlopen with its functions looked up
 * by name. Each program includes this once.
 */
#ifndef VYX_C_TEST_SUPPORT_H
#define VYX_C_TEST_SUPPORT_H

#include <dlfcn.h>
#include <stdio.h>

static int g_failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++g_failures;                                                                 \
        }                                                                                 \
    } while (0)

#define CHECK_CODE(call, expected)                                                                    \
    do {                                                                                              \
        const int32_t code_ = (call);                                                                 \
        if (code_ != (expected)) {                                                                    \
            fprintf(stderr, "%s:%d: %s answered %d, expected %d\n", __FILE__, __LINE__, #call, code_, \
                    (int)(expected));                                                                 \
            ++g_failures;                                                                             \
        }                                                                                             \
    } while (0)

static void* g_library = NULL;

/* Opens the library privately, as a foreign caller would; 0 when it cannot. */
static int openLibrary(const char* path) {
    g_library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (g_library == NULL) {
        fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
        return 0;
    }
    return 1;
}

/* A missing export counts as a failure and leaves the function pointer null. */
static void* bind(const char* name) {
    void* function = dlsym(g_library, name);
    if (function == NULL) {
        fprintf(stderr, "missing export %s: %s\n", name, dlerror());
        ++g_failures;
    }
    return function;
}

#define BIND(field, name) *(void**)(&api.field) = bind(name)

#endif
