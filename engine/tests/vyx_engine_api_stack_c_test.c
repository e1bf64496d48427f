/*
 * Drives a playback stack through the exported functions of libVyxEngine.so the way
 * a foreign caller does: the library is opened with dlopen, every function is looked
 * up with dlsym, and only the public header is included.
 *
 *   vyx_engine_api_stack_c_test <library> <resources folder>
 *
 * The resources folder holds the generated project "demo/project.vyxmodel". The test
 * loads it by path, plays its first page through host pulls and follows the stack's
 * callbacks; bad handles and arguments are answered with their codes.
 */
#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "vyx_c_test_support.h"
#include "vyx_engine_api.h"

/* ---- the library's functions ------------------------------------------ */

static struct {
    /* The handles build on each other: startupV2 yields the engine, createStack makes a stack in
       it, and the stack hands out its channel strip, parameters and callback registry, which later
       entries take in place of the stack. */
    VyxNativeApiCallResult (*platformStartup)(void);
    VyxNativeApiCallResult (*platformShutdown)(void);
    VyxNativeApiCallResult (*setResourcesDirectory)(const char*);
    VyxNativeApiCallResult (*startupV2)(int32_t, int32_t, int32_t, bool, VyxEngineHandle*);
    VyxNativeApiCallResult (*shutdown)(VyxEngineHandle*);
    VyxNativeApiCallResult (*getAudioBuffer)(VyxEngineHandle, int32_t, int32_t, float*, int32_t*);
    VyxNativeApiCallResult (*createStack)(VyxEngineHandle, bool, VyxPlaybackStackHandle*);
    VyxNativeApiCallResult (*destroyStack)(VyxEngineHandle, VyxPlaybackStackHandle*);
    VyxNativeApiCallResult (*loadProject)(VyxPlaybackStackHandle, const char*);
    VyxNativeApiCallResult (*getLoadedPages)(VyxPlaybackStackHandle, _VyxApiModelId**, int32_t*);
    VyxNativeApiCallResult (*loadPages)(VyxPlaybackStackHandle, const _VyxApiPageLocation*, int32_t);
    VyxNativeApiCallResult (*createPlayback)(VyxPlaybackStackHandle, const uint8_t*, bool, VyxPlaybackHandle*);
    VyxNativeApiCallResult (*destroyPlayback)(VyxPlaybackStackHandle, VyxPlaybackHandle*);
    VyxNativeApiCallResult (*triggerPlayback)(VyxPlaybackStackHandle, VyxPlaybackHandle);
    VyxNativeApiCallResult (*selectInstant)(VyxPlaybackStackHandle, VyxPlaybackHandle, uint32_t, const float*, int32_t);
    VyxNativeApiCallResult (*unSelectInstant)(VyxPlaybackStackHandle, VyxPlaybackHandle, uint32_t, const float*,
                                              int32_t);
    VyxNativeApiCallResult (*setStackVolume)(VyxPlaybackStackHandle, float, uint32_t);
    VyxNativeApiCallResult (*getChannelStrip)(VyxPlaybackStackHandle, VyxChannelStripHandle*);
    VyxNativeApiCallResult (*getParameters)(VyxPlaybackStackHandle, VyxParametersHandle*);
    VyxNativeApiCallResult (*getRegistry)(VyxPlaybackStackHandle, VyxCallbackRegistryHandle*);
    VyxNativeApiCallResult (*stripVolume)(VyxChannelStripHandle, VyxPlaybackHandle, float, uint32_t);
    VyxNativeApiCallResult (*playbackParameters)(VyxParametersHandle, VyxPlaybackHandle, _VyxApiParameterDescriptor**,
                                                 int32_t*);
    VyxNativeApiCallResult (*parameterPaths)(VyxParametersHandle, char***, int32_t*);
    VyxNativeApiCallResult (*getByPath)(VyxParametersHandle, const char*, float*);
    VyxNativeApiCallResult (*setByPath)(VyxParametersHandle, const char*, float);
    VyxNativeApiCallResult (*exposed)(VyxParametersHandle, char***, int32_t*);
    VyxNativeApiCallResult (*setExposed)(VyxParametersHandle, const char*, float);
    VyxNativeApiCallResult (*expose)(VyxParametersHandle, const char*, const char*);
    VyxNativeApiCallResult (*parameterSetValue)(VyxParameterHandle, float);
    VyxNativeApiCallResult (*registerProject)(VyxCallbackRegistryHandle, VyxApiLoadProjectCallback);
    VyxNativeApiCallResult (*registerPages)(VyxCallbackRegistryHandle, VyxApiLoadPagesCallback);
    VyxNativeApiCallResult (*registerState)(VyxCallbackRegistryHandle, VyxApiPlaybackStateCallback);
    VyxNativeApiCallResult (*unRegisterState)(VyxCallbackRegistryHandle, VyxApiPlaybackStateCallback);
} api;

/* The names are plain strings, so a misspelt or renamed export shows up only when the program
   runs. The failure count is read after the last lookup, and main starts the run only if it is
   zero. */
static int bindAll(const char* path) {
    if (!openLibrary(path)) return 0;
    BIND(platformStartup, "VyxPlatform_Startup");
    BIND(platformShutdown, "VyxPlatform_Shutdown");
    BIND(setResourcesDirectory, "VyxPlatform_FilesystemHandler_SetResourcesDirectory");
    BIND(startupV2, "VyxEngine_StartupV2");
    BIND(shutdown, "VyxEngine_Shutdown");
    BIND(getAudioBuffer, "VyxEngine_GetAudioBuffer");
    BIND(createStack, "VyxPlaybackStackFactory_Create");
    BIND(destroyStack, "VyxPlaybackStackFactory_Destroy");
    BIND(loadProject, "VyxPlaybackStack_LoadProject");
    BIND(getLoadedPages, "VyxPlaybackStack_GetLoadedPages");
    BIND(loadPages, "VyxPlaybackStack_LoadPages");
    BIND(createPlayback, "VyxPlaybackStack_CreatePlayback");
    BIND(destroyPlayback, "VyxPlaybackStack_DestroyPlayback");
    BIND(triggerPlayback, "VyxPlaybackStack_TriggerPlayback");
    BIND(selectInstant, "VyxPlaybackStack_SelectPageInstant");
    BIND(unSelectInstant, "VyxPlaybackStack_UnSelectPageInstant");
    BIND(setStackVolume, "VyxPlaybackStack_SetVolume");
    BIND(getChannelStrip, "VyxPlaybackStack_GetChannelStripHandle");
    BIND(getParameters, "VyxPlaybackStack_GetParametersHandle");
    BIND(getRegistry, "VyxPlaybackStack_GetCallbackRegistryHandle");
    BIND(stripVolume, "VyxChannelStrip_SetVolume");
    BIND(playbackParameters, "VyxParameters_GetParameters");
    BIND(parameterPaths, "VyxParameters_GetParameterPaths");
    BIND(getByPath, "VyxParameters_GetParameterValueByPath");
    BIND(setByPath, "VyxParameters_SetParameterValueByPath");
    BIND(exposed, "VyxParameters_GetExposedParameters");
    BIND(setExposed, "VyxParameters_SetExposedParameter");
    BIND(expose, "VyxParameters_ExposeParameter");
    BIND(parameterSetValue, "VyxParameter_SetValue");
    BIND(registerProject, "VyxPlaybackStackCallbacks_RegisterLoadProjectCallback");
    BIND(registerPages, "VyxPlaybackStackCallbacks_RegisterLoadPagesCallback");
    BIND(registerState, "VyxPlaybackStackCallbacks_RegisterPlaybackStateCallback");
    BIND(unRegisterState, "VyxPlaybackStackCallbacks_UnRegisterPlaybackStateCallback");
    /* Internal names never leave the library. */
    CHECK(dlsym(g_library, "modelIdVectorToPointer") == NULL);
    return g_failures == 0;
}

/* ---- what the callbacks received ---------------------------------------- */

enum { kMaxStates = 256 };

/* Guards the record that the callbacks fill and the test thread reads. Each callback also signals
   g_changed, which wakes waitAbove. */
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
/* Set by runStack before the first callback is registered, because every callback compares the
   registry it receives with this one. */
static VyxCallbackRegistryHandle g_registry = NULL;
static int g_wrongRegistry = 0;
static int g_projects = 0;
static int g_projectLoaded = 0;
/* The path is copied, so the check does not depend on the result staying valid after the callback
   returns. */
static char g_projectPath[512];
static int g_pageResults = 0;
static int g_pageFailures = 0;
/* Holds the last failure only, which is enough because the test asks for a single missing page. */
static uint8_t g_failedUuid[16];
static int g_failedWithText = 0;
static int g_stateCount = 0;
/* Three parallel arrays: the same index in each describes one report, in order of arrival and
   across all playbacks. */
static int32_t g_states[kMaxStates];
static bool g_selected[kMaxStates];
static VyxPlaybackHandle g_statePlayback[kMaxStates];

/* The counter and the details change under one lock, so a thread that sees the new count also sees
   the details that belong to it. */
static void onProject(VyxCallbackRegistryHandle registry, const _VyxApiLoadProjectResult* result) {
    pthread_mutex_lock(&g_mutex);
    /* Combining with the old value keeps a single mismatch recorded, whatever later callbacks
       bring; the test looks at the flag once, at its end. */
    g_wrongRegistry |= registry != g_registry;
    ++g_projects;
    g_projectLoaded = result->loaded && result->success && result->error == NULL;
    /* A path longer than 511 characters is cut and still terminated, so the comparison in the test
       would fail without an overrun. */
    snprintf(g_projectPath, sizeof(g_projectPath), "%s", result->path);
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

static void onPages(VyxCallbackRegistryHandle registry, const _VyxApiLoadPagesResult* results, int32_t count) {
    pthread_mutex_lock(&g_mutex);
    g_wrongRegistry |= registry != g_registry;
    /* Counts calls, not pages: a call with three results adds one here, while each failed page
       adds one to g_pageFailures. */
    ++g_pageResults;
    for (int32_t i = 0; i < count; ++i) {
        if (results[i].success) continue;
        ++g_pageFailures;
        memcpy(g_failedUuid, results[i].uuid, 16);
        g_failedWithText = results[i].error != NULL && results[i].error[0] != '\0';
    }
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

static void onState(VyxCallbackRegistryHandle registry, const _VyxApiPlaybackState* state) {
    pthread_mutex_lock(&g_mutex);
    g_wrongRegistry |= registry != g_registry;
    /* Reports after the 256th are dropped to stay inside the arrays. lastStateOf would then no
       longer see new states, so a much longer run needs a larger kMaxStates. */
    if (g_stateCount < kMaxStates) {
        g_states[g_stateCount] = state->state;
        g_selected[g_stateCount] = state->selected;
        g_statePlayback[g_stateCount] = state->playback;
        ++g_stateCount;
    }
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

/* Waits (bounded) until *counter exceeds `than`. */
static int waitAbove(int* counter, int than) {
    struct timespec deadline;
    /* pthread_cond_timedwait takes an absolute time, and a condition variable with default
       attributes measures it on the realtime clock. Setting the deadline once keeps repeated
       wake-ups from extending the 30 seconds. */
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 30;
    pthread_mutex_lock(&g_mutex);
    /* The counter is tested before the first wait, so an event that has already happened is not
       missed. It is tested again after each wake-up, because the same condition is signalled for
       every kind of callback and may also wake without a signal. */
    int error = 0;
    while (*counter <= than && error != ETIMEDOUT) error = pthread_cond_timedwait(&g_changed, &g_mutex, &deadline);
    /* Reads the counter once more under the lock, so an event that arrives just as the time runs
       out still counts as reached. */
    const int reached = *counter > than;
    pthread_mutex_unlock(&g_mutex);
    return reached;
}

/* The distinct states reported for a playback, in order. */
static int statesOf(VyxPlaybackHandle playback, int32_t* out, int capacity) {
    int n = 0;
    pthread_mutex_lock(&g_mutex);
    /* Only immediate repeats are merged: reports 1, 1, 2, 2, 1 become 1, 2, 1. Other playbacks are
       skipped first, so their reports cannot separate two equal ones. */
    for (int i = 0; i < g_stateCount; ++i) {
        if (g_statePlayback[i] != playback) continue;
        if (n > 0 && out[n - 1] == g_states[i]) continue;
        /* A full output array takes no more states, so the returned count never exceeds the
           capacity. */
        if (n < capacity) out[n++] = g_states[i];
    }
    pthread_mutex_unlock(&g_mutex);
    return n;
}

/* Returns -1 while the playback has no report. The buffer of 16 leaves ample room for the few
   state changes this run expects. */
static int32_t lastStateOf(VyxPlaybackHandle playback) {
    int32_t states[16];
    const int n = statesOf(playback, states, 16);
    return n > 0 ? states[n - 1] : -1;
}

/* ---- host pulls ----------------------------------------------------------- */

enum { kRate = 48000, kBlock = 512 };

/* Shared by the pull helpers and set by runStack, so neither of them may be called before the
   engine has started. */
static VyxEngineHandle g_engine = NULL;
/* pullAudibleBlocks adds energy and sample count together, so their quotient is the mean square
   over the counted blocks alone. */
static double g_sumSquares = 0.0;
static long g_samples = 0;

/* The render worker renders ahead on its own thread; a host that pulls faster than it
   renders finds the ring empty and gets a block of zeros. Between pulls the host
   leaves it a moment. */
static void yieldToWorker(void) {
    /* A block lasts 512 / 48000 seconds, about 10.7 ms, so with a pause of 1 ms the host still
       pulls much faster than real time. */
    const struct timespec moment = {0, 1000 * 1000};
    nanosleep(&moment, NULL);
}

/* Pulls blocks until the playback reports `state`; bounded. */
static int pullUntilState(VyxPlaybackHandle playback, int32_t state) {
    float block[2 * kBlock];
    int32_t rendered = 0;
    /* The state is looked at before each pull, so a playback that is already there costs no audio.
       The limit of 6000 blocks is 64 seconds of sound and at least 6 seconds of pauses. */
    for (int i = 0; i < 6000; ++i) {
        if (lastStateOf(playback) == state) return 1;
        /* A pull that fails ends the wait at once, as the state could hardly change without
           further blocks. */
        if (api.getAudioBuffer(g_engine, 2, kBlock, block, &rendered) != VyxNativeApiCallResult_success) return 0;
        yieldToWorker();
    }
    return 0;
}

/* Pulls until `blocks` blocks above the dither's level arrived (bounded) and sums
   their energy; blocks the ring could not fill are not counted. */
static void pullAudibleBlocks(int blocks) {
    float block[2 * kBlock];
    int32_t rendered = 0;
    int audible = 0;
    /* Stops at the wanted number of audible blocks or after 20000 pulls, so a silent engine leads
       to the failed check at the end and not to an endless loop. */
    for (int i = 0; i < 20000 && audible < blocks; ++i) {
        CHECK_CODE(api.getAudioBuffer(g_engine, 2, kBlock, block, &rendered), VyxNativeApiCallResult_success);
        double energy = 0.0;
        for (int s = 0; s < 2 * kBlock; ++s) energy += (double)block[s] * block[s];
        /* The energy is divided by all 1024 samples of the block, so the threshold means an RMS
           level of 0.001. A block at a steady 0.01 has a mean square of 0.0001 and counts; one
           filled with zeros does not. */
        if (energy / (2 * kBlock) > 1e-6) {
            g_sumSquares += energy;
            g_samples += 2 * kBlock;
            ++audible;
        }
        yieldToWorker();
    }
    CHECK(audible == blocks);
}

/* ---- the run -------------------------------------------------------------- */

static void checkBadHandles(VyxPlaybackStackHandle stack) {
    /* Runs after the stack and registry exist, so most calls here have a single wrong argument.
       Each one is refused, which leaves the stack as it was for the steps that follow. */
    _VyxApiModelId* ids = NULL;
    int32_t count = 0;
    VyxPlaybackStackHandle none = NULL;
    VyxPlaybackHandle playback = NULL;
    float value = 0.0f;

    CHECK_CODE(api.createStack(NULL, false, &none), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.createStack(g_engine, false, NULL), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.destroyStack(g_engine, NULL), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.loadProject(NULL, "demo/project.vyxmodel"), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.loadProject(stack, NULL), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.getLoadedPages(stack, NULL, &count), VyxNativeApiCallResult_parameterInvalid);
    /* The address of a local variable is not null but was never issued as a handle, so the library
       has to recognise its own handles and cannot rely on a null test. */
    CHECK_CODE(api.getLoadedPages((VyxPlaybackStackHandle)&count, &ids, &count),
               VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.loadPages(stack, NULL, -1), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.triggerPlayback(stack, NULL), VyxNativeApiCallResult_parameterInvalid);
    /* The same foreign playback handle is answered differently by different calls: triggering
       reports an invalid parameter, while selecting reports a failed operation. */
    CHECK_CODE(api.triggerPlayback(stack, (VyxPlaybackHandle)&count), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.destroyPlayback(stack, NULL), VyxNativeApiCallResult_parameterInvalid);
    /* The line above passes no variable, this one a variable that holds null. Unlike the engine's
       shutdown, the two cases have different codes here. */
    CHECK_CODE(api.destroyPlayback(stack, &playback), VyxNativeApiCallResult_operationFailed);
    CHECK_CODE(api.selectInstant(stack, (VyxPlaybackHandle)&count, 0, NULL, 0), VyxNativeApiCallResult_operationFailed);
    CHECK_CODE(api.stripVolume(NULL, NULL, 1.0f, 0), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.getByPath(NULL, "x", &value), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.parameterSetValue(NULL, 0.5f), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.registerState(NULL, onState), VyxNativeApiCallResult_engineNotInitialized);
    /* The registry is valid and the function is null, the reverse of the call above. The
       registration of onState made earlier is not affected by either. */
    CHECK_CODE(api.registerState(g_registry, NULL), VyxNativeApiCallResult_parameterInvalid);
}

/* Walks one stack through its whole life: load, select, play, change parameters, unselect,
   destroy. Later steps use handles and state from earlier ones, so they cannot be reordered
   freely. */
static int runStack(const char* resources) {
    CHECK_CODE(api.platformStartup(), VyxNativeApiCallResult_success);
    /* Comes before loading because the project is named by a path relative to this folder. */
    CHECK_CODE(api.setResourcesDirectory(resources), VyxNativeApiCallResult_success);
    /* No audio device is opened in this program, so time advances for the playback only when the
       test pulls blocks itself. */
    CHECK_CODE(api.startupV2(2, kRate, kBlock, false, &g_engine), VyxNativeApiCallResult_success);

    VyxPlaybackStackHandle stack = NULL;
    CHECK_CODE(api.createStack(g_engine, false, &stack), VyxNativeApiCallResult_success);
    CHECK(stack != NULL);
    CHECK_CODE(api.getRegistry(stack, &g_registry), VyxNativeApiCallResult_success);
    /* All callbacks are registered before the first load, so no result can arrive unheard. */
    CHECK_CODE(api.registerProject(g_registry, onProject), VyxNativeApiCallResult_success);
    CHECK_CODE(api.registerPages(g_registry, onPages), VyxNativeApiCallResult_success);
    CHECK_CODE(api.registerState(g_registry, onState), VyxNativeApiCallResult_success);
    checkBadHandles(stack);

    /* The project by path, then a page it does not hold. */
    CHECK_CODE(api.loadProject(stack, "demo/project.vyxmodel"), VyxNativeApiCallResult_success);
    CHECK(waitAbove(&g_projects, 0));
    CHECK(g_projectLoaded);
    CHECK(strcmp(g_projectPath, "demo/project.vyxmodel") == 0);
    _VyxApiPageLocation missing = {"demo/missing.vyxmodel", {0}};
    /* The bytes run from 0xA0 to 0xAF and all differ, so a shifted or shortened copy of the id
       would show in the comparison. */
    for (int i = 0; i < 16; ++i) missing.uuid[i] = (uint8_t)(0xA0 + i);
    /* Asking for a missing page is itself a success; the failure arrives per page in onPages, with
       the id and an error text. */
    CHECK_CODE(api.loadPages(stack, &missing, 1), VyxNativeApiCallResult_success);
    CHECK(waitAbove(&g_pageResults, 0));
    CHECK(g_pageFailures == 1 && memcmp(g_failedUuid, missing.uuid, 16) == 0 && g_failedWithText);

    _VyxApiModelId* pages = NULL;
    int32_t count = 0;
    CHECK_CODE(api.getLoadedPages(stack, &pages, &count), VyxNativeApiCallResult_success);
    /* Two pages come from the project. The missing one must not have been added by its failed
       load. */
    CHECK(count == 2);
    uint8_t page[16] = {0};
    int found = 0;
    for (int32_t i = 0; i < count; ++i) {
        /* The page is found by its path, so the test does not depend on the order of the list. */
        if (strcmp(pages[i].path, "demo.page0") == 0) {
            /* The id is copied out because the list is freed right after the loop. */
            memcpy(page, pages[i].uuid, 16);
            found = 1;
        }
        /* The caller owns the strings of every entry and the array itself. The strings go first,
           since their pointers are stored in the array. */
        free(pages[i].id);
        free(pages[i].path);
    }
    free(pages);
    CHECK(found);

    /* Selected at once with layer volumes, then played. */
    VyxPlaybackHandle playback = NULL;
    CHECK_CODE(api.createPlayback(stack, page, false, &playback), VyxNativeApiCallResult_success);
    CHECK(playback != NULL);
    const float volumes[3] = {1.0f, -1.0f, 0.5f};
    /* The number of volumes is passed along with the array, here 3 for its three entries. */
    CHECK_CODE(api.selectInstant(stack, playback, 200, volumes, 3), VyxNativeApiCallResult_success);
    /* The pulls drive the playback forward, so the wait for the playing state has to pull as well
       and cannot merely sleep. */
    CHECK(pullUntilState(playback, VyxApiPlayState_playing));
    /* 200 blocks are 102400 frames, a little over two seconds of sound. */
    pullAudibleBlocks(200);
    /* The guard avoids dividing by zero when no audible block arrived; the level is then 0 and the
       next check fails. */
    const double rms = g_samples > 0 ? sqrt(g_sumSquares / (double)g_samples) : 0.0;
    /* Ten times the level at which a block starts to count as audible, so a signal that barely
       passes that filter is not enough. */
    CHECK(rms > 0.01);

    /* Parameters: by path, by exposed name, by handle. */
    VyxParametersHandle parameters = NULL;
    CHECK_CODE(api.getParameters(stack, &parameters), VyxNativeApiCallResult_success);
    _VyxApiParameterDescriptor* descriptors = NULL;
    CHECK_CODE(api.playbackParameters(parameters, playback, &descriptors, &count), VyxNativeApiCallResult_success);
    /* The page's own parameters: the generated page declares none. */
    for (int32_t i = 0; i < count; ++i) free(descriptors[i].name);
    free(descriptors);
    char** paths = NULL;
    CHECK_CODE(api.parameterPaths(parameters, &paths, &count), VyxNativeApiCallResult_success);
    int hasLevel = 0;
    for (int32_t i = 0; i < count; ++i) {
        /* The flag collects over the whole list, because the loop has to go on after a match to
           free the remaining strings. */
        hasLevel |= strcmp(paths[i], "demo.page0.module0.level") == 0;
        free(paths[i]);
    }
    free(paths);
    CHECK(hasLevel);
    /* Starts at -1, a value that is never set here, so the comparison fails if the read leaves it
       untouched. */
    float value = -1.0f;
    CHECK_CODE(api.setByPath(parameters, "demo.page0.module0.level", 0.4f), VyxNativeApiCallResult_success);
    CHECK_CODE(api.getByPath(parameters, "demo.page0.module0.level", &value), VyxNativeApiCallResult_success);
    /* 0.4 has no exact binary form, so the value is compared with a small tolerance. */
    CHECK(fabsf(value - 0.4f) < 1e-6f);
    CHECK_CODE(api.expose(parameters, "demo.page0.module0.level", "Loudness"), VyxNativeApiCallResult_success);
    char** names = NULL;
    CHECK_CODE(api.exposed(parameters, &names, &count), VyxNativeApiCallResult_success);
    /* The count is tested first, so names[0] is read only when there is an entry. */
    CHECK(count == 1 && strcmp(names[0], "Loudness") == 0);
    for (int32_t i = 0; i < count; ++i) free(names[i]);
    free(names);
    /* Set under the exposed name and read back by path, which shows that both lead to the same
       parameter. The new 0.6 differs from the earlier 0.4, so an old value cannot pass. */
    CHECK_CODE(api.setExposed(parameters, "Loudness", 0.6f), VyxNativeApiCallResult_success);
    CHECK_CODE(api.getByPath(parameters, "demo.page0.module0.level", &value), VyxNativeApiCallResult_success);
    CHECK(fabsf(value - 0.6f) < 1e-6f);

    VyxChannelStripHandle strip = NULL;
    CHECK_CODE(api.getChannelStrip(stack, &strip), VyxNativeApiCallResult_success);
    /* 70000 does not fit in 16 bits and would turn into 4464 if it were cut to that width, so the
       call also exercises the wide argument. */
    CHECK_CODE(api.stripVolume(strip, playback, 0.8f, 70000), VyxNativeApiCallResult_success);
    CHECK_CODE(api.setStackVolume(stack, 0.9f, 0), VyxNativeApiCallResult_success);

    /* Unselected: stopping, then stopped. */
    CHECK_CODE(api.unSelectInstant(stack, playback, 100, NULL, 0), VyxNativeApiCallResult_success);
    CHECK(pullUntilState(playback, VyxApiPlayState_stopped));
    int32_t states[16];
    const int n = statesOf(playback, states, 16);
    /* An instant start begins in the block that carries it out, so "starting" may
       be skipped; everything after it comes in this order. */
    const int first = n > 0 && states[0] == VyxApiPlayState_starting ? 1 : 0;
    CHECK(n - first == 3);
    /* Guards the three reads below, which would otherwise touch entries that statesOf never
       filled. */
    if (n - first == 3) {
        CHECK(states[first] == VyxApiPlayState_playing);
        CHECK(states[first + 1] == VyxApiPlayState_stopping);
        CHECK(states[first + 2] == VyxApiPlayState_stopped);
    }
    /* The lock is held because a late state report could still be appending to these arrays. */
    pthread_mutex_lock(&g_mutex);
    CHECK(g_stateCount > 0 && !g_selected[g_stateCount - 1]);
    pthread_mutex_unlock(&g_mutex);

    /* Unregistering looks at no function. */
    CHECK_CODE(api.unRegisterState(g_registry, NULL), VyxNativeApiCallResult_success);
    /* Things are taken down in the reverse order of their creation: playback, stack, engine,
       platform. */
    CHECK_CODE(api.destroyPlayback(stack, &playback), VyxNativeApiCallResult_success);
    CHECK(playback == NULL);

    /* destroyStack sets the caller's variable to null, so a copy is kept to call with the handle
       of a stack that is gone. */
    VyxPlaybackStackHandle destroyed = stack;
    CHECK_CODE(api.destroyStack(g_engine, &stack), VyxNativeApiCallResult_success);
    CHECK(stack == NULL);
    CHECK_CODE(api.loadProject(destroyed, "demo/project.vyxmodel"), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.shutdown(&g_engine), VyxNativeApiCallResult_success);
    CHECK_CODE(api.platformShutdown(), VyxNativeApiCallResult_success);
    /* Looked at last, so it covers every callback that arrived during the run. */
    CHECK(!g_wrongRegistry);
    return g_failures == 0;
}

/* Exit code 2 means missing arguments, 1 a failed binding or check, and 0 that everything passed. */
int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s <libVyxEngine.so> <resources folder>\n", argv[0]);
        return 2;
    }
    if (!bindAll(argv[1])) return 1;
    const int passed = runStack(argv[2]);
    if (!passed) fprintf(stderr, "%d check(s) failed\n", g_failures);
    return passed ? 0 : 1;
}
