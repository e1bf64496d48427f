/*
 * Drives the exported functions of libVyxEngine.so the way a foreign caller does:
 * the library is opened with dlopen and every function is looked up with dlsym; only
 * the public header is included.
 *
 *   vyx_engine_api_c_test <library> codes    result codes, version, host pulls
 *   vyx_engine_api_c_test <library> device   device pulls, captured by SDL's disk
 *                                           driver into $SDL_DISKAUDIOFILE: silence
 *                                           before start-up and after shutdown
 */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "vyx_c_test_support.h"
#include "vyx_engine_api.h"

/* ---- the library's functions ------------------------------------------ */

static struct {
    /* These signatures are written out by hand. A looked-up address carries no type, so the
       compiler cannot compare them with the exported functions; a changed parameter list in the
       header has to be followed here. */
    VyxNativeApiCallResult (*platformStartup)(void);
    VyxNativeApiCallResult (*platformShutdown)(void);
    VyxNativeApiCallResult (*deviceInit)(int32_t, int32_t, int32_t);
    VyxNativeApiCallResult (*deviceInitWithDevice)(int32_t, int32_t, int32_t, const uint8_t*, int32_t);
    VyxNativeApiCallResult (*deviceEnumerate)(_VyxApiAudioDevice**, int32_t*);
    VyxNativeApiCallResult (*deviceRelease)(_VyxApiAudioDevice*);
    VyxNativeApiCallResult (*deviceDeinit)(void);
    VyxNativeApiCallResult (*deviceStart)(void);
    VyxNativeApiCallResult (*deviceStop)(void);
    VyxNativeApiCallResult (*deviceRateAndBlock)(int32_t*, int32_t*);
    VyxNativeApiCallResult (*setResourcesDirectory)(const char*);
    VyxNativeApiCallResult (*setTraceCallback)(VyxApiTraceFunction);
    VyxNativeApiCallResult (*getVersion)(int32_t*, int32_t*, int32_t*);
    VyxNativeApiCallResult (*getVersionString)(char**);
    VyxNativeApiCallResult (*startup)(int32_t, int32_t, int32_t, VyxEngineHandle*);
    VyxNativeApiCallResult (*startupV2)(int32_t, int32_t, int32_t, bool, VyxEngineHandle*);
    VyxNativeApiCallResult (*shutdown)(VyxEngineHandle*);
    VyxNativeApiCallResult (*getAudioBuffer)(VyxEngineHandle, int32_t, int32_t, float*, int32_t*);
    VyxNativeApiCallResult (*setLogLevel)(VyxEngineHandle, int32_t);
    VyxNativeApiCallResult (*previewPlay)(const char*);
    VyxNativeApiCallResult (*previewStop)(void);
    VyxNativeApiCallResult (*previewIsPlaying)(bool*);
    VyxNativeApiCallResult (*getLimiter)(VyxEngineHandle, VyxPluginHandle*);
    VyxNativeApiCallResult (*getClipper)(VyxEngineHandle, VyxPluginHandle*);
    VyxNativeApiCallResult (*getDither)(VyxEngineHandle, VyxPluginHandle*);
    VyxNativeApiCallResult (*pause)(VyxEngineHandle, bool, uint32_t);
} api;

/* Success is judged once, from the failure count after the last lookup, so one run reports every
   problem found while binding. main calls none of the pointers unless this returns nonzero. */
static int bindAll(const char* path) {
    if (!openLibrary(path)) return 0;
    BIND(platformStartup, "VyxPlatform_Startup");
    BIND(platformShutdown, "VyxPlatform_Shutdown");
    BIND(deviceInit, "VyxPlatform_AudioDevice_Init");
    BIND(deviceInitWithDevice, "VyxPlatform_AudioDevice_InitWithDevice");
    BIND(deviceEnumerate, "VyxPlatform_AudioDevice_EnumerateDevices");
    BIND(deviceRelease, "VyxPlatform_AudioDevice_ReleaseDevices");
    BIND(deviceDeinit, "VyxPlatform_AudioDevice_Deinit");
    BIND(deviceStart, "VyxPlatform_AudioDevice_Start");
    BIND(deviceStop, "VyxPlatform_AudioDevice_Stop");
    BIND(deviceRateAndBlock, "VyxPlatform_AudioDevice_GetSampleRateAndBlockSize");
    BIND(setResourcesDirectory, "VyxPlatform_FilesystemHandler_SetResourcesDirectory");
    BIND(setTraceCallback, "VyxPlatform_Tracer_SetTraceOutputCallback");
    BIND(getVersion, "VyxEngine_GetVersion");
    BIND(getVersionString, "VyxEngine_GetVersionString");
    BIND(startup, "VyxEngine_Startup");
    BIND(startupV2, "VyxEngine_StartupV2");
    BIND(shutdown, "VyxEngine_Shutdown");
    BIND(getAudioBuffer, "VyxEngine_GetAudioBuffer");
    BIND(setLogLevel, "VyxEngine_SetLogLevel");
    BIND(previewPlay, "VyxEngine_PreviewPlayer_Play");
    BIND(previewStop, "VyxEngine_PreviewPlayer_Stop");
    BIND(previewIsPlaying, "VyxEngine_PreviewPlayer_IsPlaying");
    BIND(getLimiter, "VyxEngineControl_GetLimiterPlugin");
    BIND(getClipper, "VyxEngineControl_GetClipperPlugin");
    BIND(getDither, "VyxEngineControl_GetDitherPlugin");
    BIND(pause, "VyxEngineControl_Pause");
    /* Internal names never leave the library. */
    CHECK(dlsym(g_library, "readEngineAudioBuffer") == NULL);
    return g_failures == 0;
}

/* ---- trace lines -------------------------------------------------------- */

static pthread_mutex_t g_traceMutex = PTHREAD_MUTEX_INITIALIZER;
/* onTrace writes these three counters and traceCount reads them, both under g_traceMutex, so trace
   lines may arrive on a thread other than the test's. */
static int g_traceLines = 0;
static int g_configLineSeen = 0;
static int g_badSeverity = 0;

/* The callback only counts what it sees. runCodes turns the counters into checks later, which
   keeps the failure count out of a function that may run on another thread. */
static void onTrace(const char* channel, _VyxApiSeverity severity, const char* message) {
    pthread_mutex_lock(&g_traceMutex);
    ++g_traceLines;
    /* The cast keeps the lower bound meaningful: an enum may have an unsigned type, and then a
       comparison with zero could never be true. */
    if ((int)severity < 0 || (int)severity > 5) ++g_badSeverity;
    /* Channel, severity and the whole text have to match. The "channels:2" part follows from the
       start-up with two channels in runCodes, so changing that call changes the expected line. */
    if (strcmp(channel, "VYX_USER") == 0 && severity == VyxApiSeverity_Info &&
        strcmp(message, "Engine Startup Config:{VyxEngineConfig: priority:High ,channels:2 ,reader pool active:0}") ==
            0)
        ++g_configLineSeen;
    pthread_mutex_unlock(&g_traceMutex);
}

/* Takes the counter's address so that the read itself happens under the lock; passing the value
   would read it before the lock is taken. */
static int traceCount(int* counter) {
    pthread_mutex_lock(&g_traceMutex);
    const int value = *counter;
    pthread_mutex_unlock(&g_traceMutex);
    return value;
}

/* ---- codes ---------------------------------------------------------------- */

enum { kRate = 48000, kBlock = 512 };

/* Has to run before the first platformStartup, because most of the codes expected here hold only
   while the platform is down. Calls that take an engine handle are expected to complain about the
   engine instead, even with no platform. */
static void checkWithoutPlatform(void) {
    /* Starts as true so that the later check proves previewIsPlaying really wrote false. */
    bool playing = true;
    _VyxApiAudioDevice* devices = NULL;
    int32_t count = 0, rate = 0, block = 0;
    VyxEngineHandle engine = NULL;
    VyxPluginHandle plugin = NULL;
    /* Room for 512 stereo frames, 1024 floats, so that in the getAudioBuffer call below only the
       handle is wrong. */
    float out[2 * kBlock];
    int32_t rendered = 0;

    CHECK_CODE(api.platformShutdown(), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.deviceInit(2, kRate, kBlock), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.deviceInitWithDevice(2, kRate, kBlock, NULL, 0), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.deviceEnumerate(&devices, &count), VyxNativeApiCallResult_platformNotInitialized);
    /* Releasing a null list is expected to succeed even without a platform, so a caller can
       release whatever an enumeration gave it. */
    CHECK_CODE(api.deviceRelease(NULL), VyxNativeApiCallResult_success);
    CHECK_CODE(api.deviceDeinit(), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.deviceStart(), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.deviceStop(), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.deviceRateAndBlock(&rate, &block), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.setResourcesDirectory("/tmp"), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.setTraceCallback(onTrace), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.previewPlay("/tmp/none.wav"), VyxNativeApiCallResult_platformNotInitialized);
    CHECK_CODE(api.previewStop(), VyxNativeApiCallResult_platformNotInitialized);
    /* This query differs from its neighbours: a null result pointer is refused, but a valid one is
       answered without a platform. */
    CHECK_CODE(api.previewIsPlaying(NULL), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.previewIsPlaying(&playing), VyxNativeApiCallResult_success);
    CHECK(!playing);
    CHECK_CODE(api.startup(2, kRate, kBlock, &engine), VyxNativeApiCallResult_platformNotInitialized);
    /* A refused start-up must leave the caller's handle null, or later code could take it for an
       engine. */
    CHECK(engine == NULL);
    /* Missing handles answer 8 before anything else. */
    CHECK_CODE(api.shutdown(NULL), VyxNativeApiCallResult_engineNotInitialized);
    /* The line above passes no handle variable at all, this one passes a variable that holds null;
       both count as a missing engine. */
    CHECK_CODE(api.shutdown(&engine), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.getAudioBuffer(NULL, 2, kBlock, out, &rendered), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.setLogLevel(NULL, 3), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.getLimiter(NULL, &plugin), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.getClipper(NULL, &plugin), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.getDither(NULL, &plugin), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.pause(NULL, true, 10), VyxNativeApiCallResult_engineNotInitialized);
}

/* The numbers and the text are compared with fixed values, so a version change has to be made in
   both checks. */
static void checkVersion(void) {
    int32_t major = 0, minor = 0, patch = 0;
    char* text = NULL;
    CHECK_CODE(api.getVersion(&major, &minor, &patch), VyxNativeApiCallResult_success);
    CHECK(major == 10 && minor == 5 && patch == 1);
    CHECK_CODE(api.getVersionString(&text), VyxNativeApiCallResult_success);
    CHECK(text != NULL && strcmp(text, "10.5.1") == 0);
    /* The string belongs to the caller and comes from the C heap. Passing null to free is allowed,
       so this line also holds after a failed call. */
    free(text);
}

/* Returns the largest magnitude, so a negative peak counts like a positive one: -0.5 and 0.25 give
   0.5. With a count of zero the result is 0. */
static float loudest(const float* samples, int count) {
    float result = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float value = samples[i] < 0.0f ? -samples[i] : samples[i];
        if (value > result) result = value;
    }
    return result;
}

/* The steps share state and depend on their order: no platform, platform without engine, one
   engine, two engines, none again, and the platform closed. The result also covers failures
   counted by helpers called on the way. */
static int runCodes(void) {
    checkWithoutPlatform();
    checkVersion();

    CHECK_CODE(api.platformStartup(), VyxNativeApiCallResult_success);
    /* The refused second start-up must not count as another reference: at the end a single
       platformShutdown succeeds and the next one finds no platform. */
    CHECK_CODE(api.platformStartup(), VyxNativeApiCallResult_platformAlreadyInitialized);
    CHECK_CODE(api.setTraceCallback(NULL), VyxNativeApiCallResult_success);
    /* The callback is in place before any engine starts; otherwise the configuration line checked
       further down would be missed. */
    CHECK_CODE(api.setTraceCallback(onTrace), VyxNativeApiCallResult_success);
    CHECK_CODE(api.setResourcesDirectory(NULL), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.setResourcesDirectory("/tmp"), VyxNativeApiCallResult_success);

    _VyxApiAudioDevice* devices = NULL;
    /* Starts at -1 so that the check for a non-negative count fails if the call never wrote it. */
    int32_t count = -1;
    CHECK_CODE(api.deviceEnumerate(NULL, &count), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.deviceEnumerate(&devices, &count), VyxNativeApiCallResult_success);
    CHECK(count >= 0);
    /* An empty list is reported as zero and a null pointer together. In that case the loop is
       skipped and the release below gets null, which is expected to succeed. */
    CHECK((count == 0) == (devices == NULL));
    for (int32_t i = 0; i < count; ++i) {
        /* memchr stays inside the array while it looks for the terminator, whereas strlen would
           read on past a name that has none. */
        CHECK(memchr(devices[i].name, '\0', sizeof(devices[i].name)) != NULL);
        CHECK(devices[i].idLength >= 0 && devices[i].idLength <= 512);
    }
    CHECK_CODE(api.deviceRelease(devices), VyxNativeApiCallResult_success);

    int32_t rate = 0, block = 0;
    /* A null id with a length of 5 contradicts itself and is refused. The plain init right after
       must still succeed, so the refusal may not leave a half-opened device. */
    CHECK_CODE(api.deviceInitWithDevice(2, kRate, kBlock, NULL, 5), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.deviceInit(2, kRate, kBlock), VyxNativeApiCallResult_success);
    CHECK_CODE(api.deviceRateAndBlock(NULL, &block), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.deviceRateAndBlock(&rate, &block), VyxNativeApiCallResult_success);
    /* The device has to report exactly the requested 48000 and 512, not a nearby format. */
    CHECK(rate == kRate && block == kBlock);

    CHECK_CODE(api.previewPlay(NULL), VyxNativeApiCallResult_parameterInvalid);
    /* The path is checked for null first, then the engine is looked for. That the file does not
       exist only matters once an engine runs, where the later call gets operationFailed. */
    CHECK_CODE(api.previewPlay("/tmp/none.wav"), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.previewStop(), VyxNativeApiCallResult_success);

    VyxEngineHandle engine = NULL;
    /* The six refused start-ups cover a null result pointer, zero channels, a zero block and three
       oversized requests. Five of them pass the real handle variable, which the check after them
       expects to be null still. */
    CHECK_CODE(api.startup(2, kRate, kBlock, NULL), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.startup(0, kRate, kBlock, &engine), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.startup(2, kRate, 0, &engine), VyxNativeApiCallResult_parameterInvalid);
    /* Two channels times INT32_MAX frames is 4294967294 samples, too many for a signed 32-bit
       product, so the size has to be rejected before it is multiplied in that type. */
    CHECK_CODE(api.startup(2, kRate, INT32_MAX, &engine), VyxNativeApiCallResult_parameterInvalid);
    /* At one sample per second this block would last a million seconds, although neither number is
       near the limit of its type. */
    CHECK_CODE(api.startup(2, 1, 1000000, &engine), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.startupV2(1000000, kRate, kBlock, false, &engine), VyxNativeApiCallResult_parameterInvalid);
    CHECK(engine == NULL);
    CHECK_CODE(api.startup(2, kRate, kBlock, &engine), VyxNativeApiCallResult_success);
    CHECK(engine != NULL);
    /* Exactly one line means that the refused start-ups logged none and that the line was
       delivered before the successful call returned, since nothing waits here. */
    CHECK(traceCount(&g_configLineSeen) == 1);

    CHECK_CODE(api.setLogLevel(engine, 3), VyxNativeApiCallResult_success);
    /* Level 9 lies outside the range 0 to 5 that onTrace accepts for severities, yet the call is
       expected to succeed. */
    CHECK_CODE(api.setLogLevel(engine, 9), VyxNativeApiCallResult_success);

    VyxPluginHandle limiter = NULL, clipper = NULL, dither = NULL;
    CHECK_CODE(api.getLimiter(engine, NULL), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.getLimiter(engine, &limiter), VyxNativeApiCallResult_success);
    CHECK_CODE(api.getClipper(engine, &clipper), VyxNativeApiCallResult_success);
    CHECK_CODE(api.getDither(engine, &dither), VyxNativeApiCallResult_success);
    CHECK(limiter != NULL && clipper != NULL && dither != NULL);
    CHECK(limiter != clipper && clipper != dither);
    CHECK_CODE(api.pause(engine, true, 10), VyxNativeApiCallResult_success);
    /* This is the largest value the unsigned argument can hold, and resuming with it must be
       accepted like the small one above. */
    CHECK_CODE(api.pause(engine, false, 0xFFFFFFFFu), VyxNativeApiCallResult_success);

    /* Host pulls: the engine has nothing loaded, so it plays (dithered) silence. */
    float out[2 * kBlock];
    int32_t rendered = 0;
    /* Each of these four calls spoils one argument. The buffer holds 1024 floats, while three
       channels would need 1536 and 513 stereo frames 1026, so the refusal has to come before
       anything is written. */
    CHECK_CODE(api.getAudioBuffer(engine, 2, kBlock, NULL, &rendered), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.getAudioBuffer(engine, 3, kBlock, out, &rendered), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.getAudioBuffer(engine, 2, kBlock + 1, out, &rendered), VyxNativeApiCallResult_parameterInvalid);
    CHECK_CODE(api.getAudioBuffer(engine, 0, kBlock, out, &rendered), VyxNativeApiCallResult_parameterInvalid);
    for (int i = 0; i < 8; ++i) {
        CHECK_CODE(api.getAudioBuffer(engine, 2, kBlock, out, &rendered), VyxNativeApiCallResult_success);
        CHECK(rendered == kBlock);
        /* The bound is small but not zero because dither may add noise to the silence, so an exact
           comparison with zero would fail. */
        CHECK(loudest(out, 2 * kBlock) < 1e-3f);
    }
    CHECK_CODE(api.previewPlay("/tmp/vyx-no-such-file.wav"), VyxNativeApiCallResult_operationFailed);

    /* A second start-up makes a further engine the pull source; the first stays
       until it is shut down, and its stale handle is answered, not used. */
    VyxEngineHandle second = NULL;
    CHECK_CODE(api.startup(2, kRate, kBlock, &second), VyxNativeApiCallResult_success);
    CHECK(second != NULL && second != engine);
    /* The first engine is still alive but no longer the pull source, so the code differs from the
       one a dead handle gets. */
    CHECK_CODE(api.getAudioBuffer(engine, 2, kBlock, out, &rendered), VyxNativeApiCallResult_operationFailed);
    CHECK_CODE(api.getAudioBuffer(second, 2, kBlock, out, &rendered), VyxNativeApiCallResult_success);
    /* shutdown sets the caller's variable to null, so a copy is needed to test what a handle to a
       finished engine is answered with. */
    VyxEngineHandle stale = engine;
    CHECK_CODE(api.shutdown(&engine), VyxNativeApiCallResult_success);
    CHECK(engine == NULL);
    CHECK_CODE(api.shutdown(&engine), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.shutdown(&stale), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.getAudioBuffer(stale, 2, kBlock, out, &rendered), VyxNativeApiCallResult_engineNotInitialized);
    /* Shutting down the older engine must not take the pull source away from the newer one. */
    CHECK_CODE(api.getAudioBuffer(second, 2, kBlock, out, &rendered), VyxNativeApiCallResult_success);

    VyxEngineHandle staleSecond = second;
    CHECK_CODE(api.shutdown(&second), VyxNativeApiCallResult_success);
    CHECK(second == NULL);
    CHECK_CODE(api.getAudioBuffer(staleSecond, 2, kBlock, out, &rendered), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.setLogLevel(staleSecond, 3), VyxNativeApiCallResult_engineNotInitialized);
    VyxPluginHandle plugin = NULL;
    CHECK_CODE(api.getLimiter(staleSecond, &plugin), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.pause(staleSecond, true, 0), VyxNativeApiCallResult_engineNotInitialized);
    /* With the last engine gone, the preview answers as it did before the first start-up. */
    CHECK_CODE(api.previewPlay("/tmp/none.wav"), VyxNativeApiCallResult_engineNotInitialized);

    /* StartupV2 leaves the device flag alone but is otherwise the same start-up. */
    CHECK_CODE(api.startupV2(2, kRate, kBlock, true, &engine), VyxNativeApiCallResult_success);
    CHECK_CODE(api.getAudioBuffer(engine, 2, kBlock, out, &rendered), VyxNativeApiCallResult_success);
    CHECK_CODE(api.shutdown(&engine), VyxNativeApiCallResult_success);

    /* The device was initialised before the first engine and can still be started and stopped
       after the last one has gone. It is closed before the platform is. */
    CHECK_CODE(api.deviceStart(), VyxNativeApiCallResult_success);
    CHECK_CODE(api.deviceStop(), VyxNativeApiCallResult_success);
    CHECK_CODE(api.deviceDeinit(), VyxNativeApiCallResult_success);
    /* The severity check means something only if lines arrived at all, so the total is checked
       first. Both come late to cover the whole run. */
    CHECK(traceCount(&g_traceLines) > 0);
    CHECK(traceCount(&g_badSeverity) == 0);
    CHECK_CODE(api.platformShutdown(), VyxNativeApiCallResult_success);
    CHECK_CODE(api.platformShutdown(), VyxNativeApiCallResult_platformNotInitialized);
    return g_failures == 0;
}

/* ---- device pulls ----------------------------------------------------------- */

static long fileSize(const char* path) {
    struct stat info;
    /* A file that does not exist yet counts as empty, so waiting can begin before the audio driver
       has created it. */
    return stat(path, &info) == 0 ? (long)info.st_size : 0;
}

/* Polls (bounded) until the capture holds at least `bytes` bytes. */
static int waitForCapture(const char* path, long bytes) {
    /* Pauses of 2 ms repeated up to 10000 times limit the wait to about 20 seconds, a little more
       with overhead. */
    const struct timespec pause = {0, 2 * 1000 * 1000};
    for (int i = 0; i < 10000; ++i) {
        if (fileSize(path) >= bytes) return 1;
        nanosleep(&pause, NULL);
    }
    return 0;
}

/* The end index is exclusive, and an empty range counts as all zero. A check for sound on an empty
   range therefore fails instead of passing unnoticed. */
static int allZero(const float* samples, long from, long to) {
    for (long i = from; i < to; ++i)
        if (samples[i] != 0.0f) return 0;
    return 1;
}

/* Records one continuous capture and marks moments by the file's size. Once the device is closed,
   the marks split the samples into stretches before, during and after the engine's life. */
static int runDevice(void) {
    const char* capture = getenv("SDL_DISKAUDIOFILE");
    if (capture == NULL) {
        fprintf(stderr, "SDL_DISKAUDIOFILE is not set\n");
        return 0;
    }
    /* A capture left from an earlier run would satisfy the waits at once and shift every mark. The
       result is ignored because there may be no such file. */
    remove(capture);
    /* 512 frames of 2 channels at 4 bytes make 4096 bytes per block. */
    const long blockBytes = kBlock * 2 * (long)sizeof(float);

    CHECK_CODE(api.platformStartup(), VyxNativeApiCallResult_success);
    CHECK_CODE(api.deviceInit(2, kRate, kBlock), VyxNativeApiCallResult_success);
    CHECK_CODE(api.deviceStart(), VyxNativeApiCallResult_success);
    CHECK(waitForCapture(capture, 8 * blockBytes));
    /* Everything on disk now was pulled before any engine existed. */
    const long beforeStartup = fileSize(capture);

    VyxEngineHandle engine = NULL;
    CHECK_CODE(api.startup(2, kRate, kBlock, &engine), VyxNativeApiCallResult_success);
    /* A shutdown without an engine is answered before it touches the device. */
    VyxEngineHandle none = NULL;
    CHECK_CODE(api.shutdown(NULL), VyxNativeApiCallResult_engineNotInitialized);
    CHECK_CODE(api.shutdown(&none), VyxNativeApiCallResult_engineNotInitialized);
    /* The mark lies four blocks ahead, past audio that was already under way. Sound found behind
       it must therefore have been produced after the two refusals. */
    const long afterRefusal = fileSize(capture) + 4 * blockBytes;
    /* Waiting for 16 further blocks guarantees that the stretch up to the next mark holds at least
       65536 bytes, or 16384 samples. */
    CHECK(waitForCapture(capture, afterRefusal + 16 * blockBytes));
    const long beforeShutdown = fileSize(capture);
    CHECK_CODE(api.shutdown(&engine), VyxNativeApiCallResult_success);
    /* Blocks still buffered on their way to the file may follow this mark. */
    const long afterShutdown = fileSize(capture) + 4 * blockBytes;
    CHECK(waitForCapture(capture, afterShutdown + 16 * blockBytes));
    /* The device is stopped and closed before the file is read, so its size no longer grows
       between measuring and reading. */
    CHECK_CODE(api.deviceStop(), VyxNativeApiCallResult_success);
    CHECK_CODE(api.deviceDeinit(), VyxNativeApiCallResult_success);
    CHECK_CODE(api.platformShutdown(), VyxNativeApiCallResult_success);

    FILE* file = fopen(capture, "rb");
    CHECK(file != NULL);
    if (file == NULL) return 0;
    const long bytes = fileSize(capture);
    float* samples = malloc((size_t)bytes);
    CHECK(samples != NULL && fread(samples, 1, (size_t)bytes, file) == (size_t)bytes);
    fclose(file);
    /* Tested only after fclose, so the file is closed on this early return too. */
    if (samples == NULL) return 0;
    const long floats = bytes / (long)sizeof(float);
    /* Marks are byte offsets and are divided by the sample size here: a mark at 32768 bytes
       becomes sample index 8192. */
    CHECK(allZero(samples, 0, beforeStartup / (long)sizeof(float)));
    /* While the engine was attached its output (at least its dither) reached the
       device, also after the refused shutdowns. */
    CHECK(!allZero(samples, afterRefusal / (long)sizeof(float), beforeShutdown / (long)sizeof(float)));
    CHECK(allZero(samples, afterShutdown / (long)sizeof(float), floats));
    free(samples);
    remove(capture);
    return g_failures == 0;
}

/* Exit code 2 means missing arguments, 1 a failed run and 0 success. An unknown mode leaves passed
   at zero and so also ends with 1. */
int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s <libVyxEngine.so> codes|device\n", argv[0]);
        return 2;
    }
    if (!bindAll(argv[1])) return 1;
    int passed = 0;
    if (strcmp(argv[2], "codes") == 0)
        passed = runCodes();
    else if (strcmp(argv[2], "device") == 0)
        passed = runDevice();
    else
        fprintf(stderr, "unknown mode %s\n", argv[2]);
    if (!passed) fprintf(stderr, "%d check(s) failed\n", g_failures);
    return passed ? 0 : 1;
}
