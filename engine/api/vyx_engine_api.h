/*
 * VyxEngine's programming interface: flat C functions over opaque handles.
 *
 * Every function returns a VyxNativeApiCallResult and never throws. A missing
 * engine (or any other object) handle answers VyxNativeApiCallResult_engineNotInitialized
 * before anything else is done. Texts passed in are NUL-terminated UTF-8 and are
 * copied before the call returns. Texts and arrays handed out are allocated with
 * malloc and freed by the caller with free; the device list goes back through
 * VyxPlatform_AudioDevice_ReleaseDevices.
 *
 * Threads: every function may be called from the application's thread. The trace
 * function and other callbacks are called on engine threads, or inside the call
 * that caused them; a callback must copy what it keeps and must not call back into
 * the engine.
 */
#ifndef VYX_ENGINE_API_H
#define VYX_ENGINE_API_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif

#define VYX_API_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- results ---------------------------------------------------------- */

typedef int32_t VyxNativeApiCallResult;

enum VyxNativeApiCallResultCode {
    VyxNativeApiCallResult_success = 0,
    VyxNativeApiCallResult_parameterInvalid = 1,
    VyxNativeApiCallResult_operationFailed = 2,
    VyxNativeApiCallResult_platformNotInitialized = 3,
    VyxNativeApiCallResult_platformAlreadyInitialized = 4,
    VyxNativeApiCallResult_audioDeviceNotFound = 5,
    VyxNativeApiCallResult_audioDeviceInitFailed = 6,
    VyxNativeApiCallResult_filesystemHandlerNotFound = 7,
    VyxNativeApiCallResult_engineNotInitialized = 8,
    VyxNativeApiCallResult_engineAlreadyInitialized = 9
};

/* ---- handles ---------------------------------------------------------- */

typedef struct _VyxEngine* VyxEngineHandle;
typedef struct _VyxPlugin* VyxPluginHandle;

/* ---- records ---------------------------------------------------------- */

typedef enum _VyxApiSeverity {
    VyxApiSeverity_Function = 0,
    VyxApiSeverity_Debug = 1,
    VyxApiSeverity_Trace = 2,
    VyxApiSeverity_Info = 3,
    VyxApiSeverity_Warning = 4,
    VyxApiSeverity_Error = 5
} _VyxApiSeverity;

/* Both texts are valid only during the call. */
typedef void (*VyxApiTraceFunction)(const char* channel, _VyxApiSeverity severity, const char* message);

/* One output device. The whole record is zeroed before it is filled. idBytes and
 * idLength go back unchanged to VyxPlatform_AudioDevice_InitWithDevice. */
typedef struct _VyxApiAudioDevice {
    char name[256];        /* UTF-8, NUL-terminated, at most 255 bytes */
    uint8_t idBytes[512];  /* opaque */
    int32_t idLength;      /* 0..512 */
    bool isDefault;
} _VyxApiAudioDevice;

#ifdef __cplusplus
static_assert(sizeof(_VyxApiAudioDevice) == 776, "device record layout");
static_assert(offsetof(_VyxApiAudioDevice, idBytes) == 256, "device record layout");
static_assert(offsetof(_VyxApiAudioDevice, idLength) == 768, "device record layout");
static_assert(offsetof(_VyxApiAudioDevice, isDefault) == 772, "device record layout");
#else
_Static_assert(sizeof(_VyxApiAudioDevice) == 776, "device record layout");
_Static_assert(offsetof(_VyxApiAudioDevice, idBytes) == 256, "device record layout");
_Static_assert(offsetof(_VyxApiAudioDevice, idLength) == 768, "device record layout");
_Static_assert(offsetof(_VyxApiAudioDevice, isDefault) == 772, "device record layout");
#endif

/* ---- platform --------------------------------------------------------- */

VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_Startup(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_Shutdown(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_Init(int32_t channels, int32_t sampleRate,
                                                                   int32_t blockSize);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_InitWithDevice(int32_t channels, int32_t sampleRate,
                                                                             int32_t blockSize,
                                                                             const uint8_t* deviceId,
                                                                             int32_t idLength);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_EnumerateDevices(_VyxApiAudioDevice** devices,
                                                                               int32_t* count);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_ReleaseDevices(_VyxApiAudioDevice* devices);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_Deinit(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_Start(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_Stop(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_GetSampleRateAndBlockSize(int32_t* sampleRate,
                                                                                        int32_t* blockSize);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_FilesystemHandler_SetResourcesDirectory(const char* directory);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_Tracer_SetTraceOutputCallback(VyxApiTraceFunction callback);

/* ---- engine ----------------------------------------------------------- */

VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_GetVersion(int32_t* major, int32_t* minor, int32_t* patch);
/* "10.5.1", malloc'ed; the caller frees it. */
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_GetVersionString(char** version);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_Startup(int32_t channels, int32_t sampleRate, int32_t blockSize,
                                                        VyxEngineHandle* engine);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_StartupV2(int32_t channels, int32_t sampleRate, int32_t blockSize,
                                                          bool readerPool, VyxEngineHandle* engine);
/* Clears *engine on success. */
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_Shutdown(VyxEngineHandle* engine);
/* Renders channels x frames planar into out (channel c at out[c * frames]); channels
 * and frames may not exceed those given at start-up. */
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_GetAudioBuffer(VyxEngineHandle engine, int32_t channels,
                                                               int32_t frames, float* out, int32_t* rendered);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_SetLogLevel(VyxEngineHandle engine, int32_t level);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_PreviewPlayer_Play(const char* path);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_PreviewPlayer_Stop(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_PreviewPlayer_IsPlaying(bool* playing);

/* ---- engine control --------------------------------------------------- */

VYX_API_EXPORT VyxNativeApiCallResult VyxEngineControl_GetLimiterPlugin(VyxEngineHandle engine,
                                                                        VyxPluginHandle* plugin);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngineControl_GetClipperPlugin(VyxEngineHandle engine,
                                                                        VyxPluginHandle* plugin);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngineControl_GetDitherPlugin(VyxEngineHandle engine,
                                                                       VyxPluginHandle* plugin);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngineControl_Pause(VyxEngineHandle engine, bool pause, uint32_t fadeMs);

#ifdef __cplusplus
}
#endif

#endif /* VYX_ENGINE_API_H */
