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

/* Answers to calls that the per-function descriptions do not cover. The checks run
 * in the order of the rows within one function: handle first, then platform and
 * device, then the other arguments, then liveness.
 *
 *   situation                                                           code
 *   ------------------------------------------------------------------  --------------------------
 *   A handle that is not null but names nothing live: an engine shut    8 engineNotInitialized
 *   down, a stack destroyed, a channel strip, parameters object or
 *   callback registry of a destroyed stack, a plug-in or plug-in
 *   parameter of an engine shut down, a parameter whose playback is
 *   gone, or any foreign pointer. Answered, never dereferenced.
 *   A null out-pointer: engine or plug-in handle, version numbers or    1 parameterInvalid
 *   text, device list or count, device rate or block size, model id,
 *   path, name or descriptor arrays and their counts, parameter value,
 *   plug-in parameter value, name or index, pulled samples or count.
 *   A null input text or identifier: resources directory, project       1 parameterInvalid
 *   path or id, project or playback identifier bytes, parameter path
 *   or name, the path of any page location.
 *   A negative count (pages, page identifiers), a negative device id    1 parameterInvalid
 *   length, or null id bytes with a length above 0.
 *   A layer volume count of a page selection outside 0 to 1024;         1 parameterInvalid
 *   traced at Error on VYX_API with the count.
 *   Engine start-up with channels outside 1 to 32, a sample rate        1 parameterInvalid
 *   outside 8000 to 384000 Hz or a block size outside 1 to 16384
 *   frames; traced at Error on VYX_API with the values given.
 *   Opening a device (VyxPlatform_AudioDevice_Init, ..._InitWithDevice) 6 audioDeviceInitFailed
 *   outside those same ranges; traced at Error on VYX_DEVICE with the
 *   values given. A device that opens always has an engine to feed it.
 *   Host pull (VyxEngine_GetAudioBuffer) of channels or frames <= 0 or  1 parameterInvalid
 *   more than the engine's block holds.
 *   Host pull from an engine other than the one started last.           2 operationFailed
 *   VyxPlaybackStack_TriggerPlayback of a playback the stack does not   1 parameterInvalid
 *   hold (the stack itself would answer success for it).
 *   Plug-in and plug-in parameter functions: a null handle answers 8    8, then 1
 *   before a null out-pointer is looked at.
 */

/* ---- handles ---------------------------------------------------------- */

typedef struct _VyxEngine* VyxEngineHandle;
typedef struct _VyxPlugin* VyxPluginHandle;
typedef struct _VyxPluginParameter* VyxPluginParameterHandle;
/* A playback stack; its channel strip, parameters and callback registry are parts of
 * it and stay valid until the stack is destroyed. */
typedef struct _VyxPlaybackStack* VyxPlaybackStackHandle;
typedef struct _VyxChannelStrip* VyxChannelStripHandle;
typedef struct _VyxParameters* VyxParametersHandle;
typedef struct _VyxCallbackRegistry* VyxCallbackRegistryHandle;
/* A playback of a project or page; valid until it is destroyed. */
typedef struct _VyxPlayback* VyxPlaybackHandle;
/* One parameter of a playback; valid until its playback is destroyed. */
typedef struct _VyxParameter* VyxParameterHandle;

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
    char name[256];       /* UTF-8, NUL-terminated, at most 255 bytes */
    uint8_t idBytes[512]; /* opaque */
    int32_t idLength;     /* 0..512 */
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

/* Records of the stack families. Natural alignment on a 64-bit target; a uuid is the
 * identifier's 16 bytes in storage order. */

/* A project or page as a stack lists it. Arrays of them and both texts of each are
 * malloc'ed; the caller frees every text and the array. */
typedef struct _VyxApiModelId {
    char* id;   /* the object's own id */
    char* path; /* the ids from its project down to it, joined by "." */
    uint8_t uuid[16];
} _VyxApiModelId;

/* One page to load. */
typedef struct _VyxApiPageLocation {
    const char* path; /* the project model document that holds the page (the caller's) */
    uint8_t uuid[16]; /* the page's identifier */
} _VyxApiPageLocation;

/* One parameter of a playback; name is malloc'ed, the handle is not the caller's. */
typedef struct _VyxApiParameterDescriptor {
    char* name;
    VyxParameterHandle parameter;
} _VyxApiParameterDescriptor;

/* Argument of the load-project callback. loaded false with success true: removed. */
typedef struct _VyxApiLoadProjectResult {
    uint8_t uuid[16];      /* nil for failures */
    const char* projectId; /* never null, may be empty */
    const char* path;      /* never null; empty unless loaded by path */
    bool loaded;
    bool success;
    const char* error; /* null when there is no error text */
} _VyxApiLoadProjectResult;

/* One element of the load-pages callback's array. */
typedef struct _VyxApiLoadPagesResult {
    uint8_t uuid[16];
    bool loaded;
    bool success;
    const char* error; /* never null; empty when there is none */
} _VyxApiLoadPagesResult;

/* The play states of _VyxApiPlaybackState. */
enum VyxApiPlayState {
    VyxApiPlayState_stopped = 0,
    VyxApiPlayState_starting = 1,
    VyxApiPlayState_playing = 2,
    VyxApiPlayState_stopping = 3
};

/* Argument of the playback-state callback. */
typedef struct _VyxApiPlaybackState {
    uint8_t uuid[16]; /* the project or page that the playback plays */
    bool selected;
    int32_t state; /* VyxApiPlayState */
    VyxPlaybackHandle playback;
} _VyxApiPlaybackState;

#ifdef __cplusplus
#define VYX_API_STATIC_ASSERT static_assert
#else
#define VYX_API_STATIC_ASSERT _Static_assert
#endif
VYX_API_STATIC_ASSERT(sizeof(_VyxApiModelId) == 32, "model id layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiModelId, path) == 8, "model id layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiModelId, uuid) == 16, "model id layout");
VYX_API_STATIC_ASSERT(sizeof(_VyxApiPageLocation) == 24, "page location layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiPageLocation, uuid) == 8, "page location layout");
VYX_API_STATIC_ASSERT(sizeof(_VyxApiParameterDescriptor) == 16, "parameter descriptor layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiParameterDescriptor, parameter) == 8, "parameter descriptor layout");
VYX_API_STATIC_ASSERT(sizeof(_VyxApiLoadProjectResult) == 48, "load project result layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiLoadProjectResult, projectId) == 16, "load project result layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiLoadProjectResult, path) == 24, "load project result layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiLoadProjectResult, loaded) == 32, "load project result layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiLoadProjectResult, success) == 33, "load project result layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiLoadProjectResult, error) == 40, "load project result layout");
VYX_API_STATIC_ASSERT(sizeof(_VyxApiLoadPagesResult) == 32, "load pages result layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiLoadPagesResult, loaded) == 16, "load pages result layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiLoadPagesResult, success) == 17, "load pages result layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiLoadPagesResult, error) == 24, "load pages result layout");
VYX_API_STATIC_ASSERT(sizeof(_VyxApiPlaybackState) == 32, "playback state layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiPlaybackState, selected) == 16, "playback state layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiPlaybackState, state) == 20, "playback state layout");
VYX_API_STATIC_ASSERT(offsetof(_VyxApiPlaybackState, playback) == 24, "playback state layout");

/* Callbacks of a stack's registry. They run on the engine thread that raised the event
 * (the resource worker for loads, the render worker for play states, the caller of a
 * select or remove function for selections and removals), never on the registering
 * thread unless it caused the event. Records and their texts are valid only during the
 * call. The registry handle is the one given at registration. */
typedef void (*VyxApiLoadProjectCallback)(VyxCallbackRegistryHandle registry, const _VyxApiLoadProjectResult* result);
typedef void (*VyxApiLoadPagesCallback)(VyxCallbackRegistryHandle registry, const _VyxApiLoadPagesResult* results,
                                        int32_t count);
typedef void (*VyxApiPlaybackStateCallback)(VyxCallbackRegistryHandle registry, const _VyxApiPlaybackState* state);

/* ---- platform --------------------------------------------------------- */

VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_Startup(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_Shutdown(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_Init(int32_t channels, int32_t sampleRate,
                                                                   int32_t blockSize);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlatform_AudioDevice_InitWithDevice(int32_t channels, int32_t sampleRate,
                                                                             int32_t blockSize, const uint8_t* deviceId,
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
 * and frames may not exceed those given at start-up. Like the device's pull it takes
 * no lock and never waits for another call of the interface, so one thread pulls at
 * a time: this one or the device's. */
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_GetAudioBuffer(VyxEngineHandle engine, int32_t channels, int32_t frames,
                                                               float* out, int32_t* rendered);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_SetLogLevel(VyxEngineHandle engine, int32_t level);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_PreviewPlayer_Play(const char* path);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_PreviewPlayer_Stop(void);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngine_PreviewPlayer_IsPlaying(bool* playing);

/* ---- engine control --------------------------------------------------- */

VYX_API_EXPORT VyxNativeApiCallResult VyxEngineControl_GetLimiterPlugin(VyxEngineHandle engine,
                                                                        VyxPluginHandle* plugin);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngineControl_GetClipperPlugin(VyxEngineHandle engine,
                                                                        VyxPluginHandle* plugin);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngineControl_GetDitherPlugin(VyxEngineHandle engine, VyxPluginHandle* plugin);
VYX_API_EXPORT VyxNativeApiCallResult VyxEngineControl_Pause(VyxEngineHandle engine, bool pause, uint32_t fadeMs);

/* ---- stack factory ---------------------------------------------------- */

VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStackFactory_Create(VyxEngineHandle engine, bool linked,
                                                                     VyxPlaybackStackHandle* stack);
/* Destroys the stack and clears *stack; a stack the engine does not hold is left
 * alone, *stack unchanged. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStackFactory_Destroy(VyxEngineHandle engine,
                                                                      VyxPlaybackStackHandle* stack);

/* ---- stack ------------------------------------------------------------ */

VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_GetInstalledProjects(VyxPlaybackStackHandle stack,
                                                                            _VyxApiModelId** projects, int32_t* count);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_GetLoadedProjects(VyxPlaybackStackHandle stack,
                                                                         _VyxApiModelId** projects, int32_t* count);
/* Queues loading of the project model document at path (relative to the resources
 * directory, or absolute inside it) with all its pages; the outcome arrives through
 * the load-project callback. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_LoadProject(VyxPlaybackStackHandle stack, const char* path);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_LoadProjectById(VyxPlaybackStackHandle stack,
                                                                       const char* projectId);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_RemoveProject(VyxPlaybackStackHandle stack, const uint8_t* uuid);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_RemoveProjectById(VyxPlaybackStackHandle stack,
                                                                         const char* projectId);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_GetAllPages(VyxPlaybackStackHandle stack);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_GetLoadedPages(VyxPlaybackStackHandle stack,
                                                                      _VyxApiModelId** pages, int32_t* count);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_GetLoadedPagesByProject(VyxPlaybackStackHandle stack,
                                                                               const uint8_t* projectUuid,
                                                                               _VyxApiModelId** pages, int32_t* count);
/* Outcomes arrive through the load-pages callback, failed pages named. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_LoadPages(VyxPlaybackStackHandle stack,
                                                                 const _VyxApiPageLocation* pages, int32_t count);
/* uuids: count x 16 bytes. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_RemovePages(VyxPlaybackStackHandle stack, const uint8_t* uuids,
                                                                   int32_t count);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_CreatePlayback(VyxPlaybackStackHandle stack, const uint8_t* uuid,
                                                                      bool unused, VyxPlaybackHandle* playback);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_CreatePlaybackV2(VyxPlaybackStackHandle stack,
                                                                        const uint8_t* uuid, bool store, bool hash,
                                                                        VyxPlaybackHandle* playback);
/* Clears *playback on success. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_DestroyPlayback(VyxPlaybackStackHandle stack,
                                                                       VyxPlaybackHandle* playback);
/* Starts the playback as a one-shot sound; a missing playback answers parameterInvalid. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_TriggerPlayback(VyxPlaybackStackHandle stack,
                                                                       VyxPlaybackHandle playback);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_SelectProject(VyxPlaybackStackHandle stack,
                                                                     VyxPlaybackHandle playback);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_UnSelectProject(VyxPlaybackStackHandle stack,
                                                                       VyxPlaybackHandle playback);
/* Layer i is set to layerVolumes[i] first, at once; negative entries leave their layer.
 * A null array with a count gives that many zeros. A page has 10 layers: entries past
 * them set nothing. The count is 0 to 1024. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_SelectPageAdaptive(VyxPlaybackStackHandle stack,
                                                                          VyxPlaybackHandle playback, bool fast,
                                                                          const float* layerVolumes, int32_t count);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_UnSelectPageAdaptive(VyxPlaybackStackHandle stack,
                                                                            VyxPlaybackHandle playback, bool fast,
                                                                            const float* layerVolumes, int32_t count);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_SelectPageInstant(VyxPlaybackStackHandle stack,
                                                                         VyxPlaybackHandle playback, uint32_t fadeMs,
                                                                         const float* layerVolumes, int32_t count);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_UnSelectPageInstant(VyxPlaybackStackHandle stack,
                                                                           VyxPlaybackHandle playback, uint32_t fadeMs,
                                                                           const float* layerVolumes, int32_t count);
/* The whole stack's volume. The fade counts as its low 16 bits of milliseconds; under
 * 1000 ms the volume changes at once, a longer fade ramps over its whole seconds. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_SetVolume(VyxPlaybackStackHandle stack, float volume,
                                                                 uint32_t fadeMs);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_GetChannelStripHandle(VyxPlaybackStackHandle stack,
                                                                             VyxChannelStripHandle* channelStrip);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_GetParametersHandle(VyxPlaybackStackHandle stack,
                                                                           VyxParametersHandle* parameters);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStack_GetCallbackRegistryHandle(VyxPlaybackStackHandle stack,
                                                                                 VyxCallbackRegistryHandle* registry);

/* ---- channel strip ---------------------------------------------------- */
/* Fades reach the playback as their low 16 bits of milliseconds (70000 ms fade over
 * 4464 ms). */

VYX_API_EXPORT VyxNativeApiCallResult VyxChannelStrip_SetVolume(VyxChannelStripHandle channelStrip,
                                                                VyxPlaybackHandle playback, float volume,
                                                                uint32_t fadeMs);
VYX_API_EXPORT VyxNativeApiCallResult VyxChannelStrip_SetPan(VyxChannelStripHandle channelStrip,
                                                             VyxPlaybackHandle playback, float pan, uint32_t fadeMs);
VYX_API_EXPORT VyxNativeApiCallResult VyxChannelStrip_SetWidth(VyxChannelStripHandle channelStrip,
                                                               VyxPlaybackHandle playback, float width,
                                                               uint32_t fadeMs);
VYX_API_EXPORT VyxNativeApiCallResult VyxChannelStrip_SetLayerVolume(VyxChannelStripHandle channelStrip,
                                                                     VyxPlaybackHandle playback, uint32_t layer,
                                                                     float volume, uint32_t fadeMs);

/* ---- parameters, parameter -------------------------------------------- */
/* Only public parameters are reached by path and name. Values set by path or name are
 * clamped to 0..1; a value set through a parameter handle is passed on unchanged. */

/* The playback's own parameters (not its children's); the array and each name are
 * malloc'ed. */
VYX_API_EXPORT VyxNativeApiCallResult VyxParameters_GetParameters(VyxParametersHandle parameters,
                                                                  VyxPlaybackHandle playback,
                                                                  _VyxApiParameterDescriptor** descriptors,
                                                                  int32_t* count);
/* A malloc'ed array of malloc'ed texts. */
VYX_API_EXPORT VyxNativeApiCallResult VyxParameters_GetParameterPaths(VyxParametersHandle parameters, char*** paths,
                                                                      int32_t* count);
VYX_API_EXPORT VyxNativeApiCallResult VyxParameters_GetParameterValueByPath(VyxParametersHandle parameters,
                                                                            const char* path, float* value);
VYX_API_EXPORT VyxNativeApiCallResult VyxParameters_SetParameterValueByPath(VyxParametersHandle parameters,
                                                                            const char* path, float value);
VYX_API_EXPORT VyxNativeApiCallResult VyxParameters_GetExposedParameters(VyxParametersHandle parameters, char*** names,
                                                                         int32_t* count);
VYX_API_EXPORT VyxNativeApiCallResult VyxParameters_SetExposedParameter(VyxParametersHandle parameters,
                                                                        const char* name, float value);
/* Exposes the parameter at path under name. */
VYX_API_EXPORT VyxNativeApiCallResult VyxParameters_ExposeParameter(VyxParametersHandle parameters, const char* path,
                                                                    const char* name);
VYX_API_EXPORT VyxNativeApiCallResult VyxParameters_UnExposeParameter(VyxParametersHandle parameters, const char* path,
                                                                      const char* name);
VYX_API_EXPORT VyxNativeApiCallResult VyxParameter_SetValue(VyxParameterHandle parameter, float value);

/* ---- plug-in, plug-in parameter --------------------------------------- */

VYX_API_EXPORT VyxNativeApiCallResult VyxPlugin_GetName(VyxPluginHandle plugin, char** name);
/* A malloc'ed array of the plug-in's parameters in index order. */
VYX_API_EXPORT VyxNativeApiCallResult VyxPlugin_GetParameters(VyxPluginHandle plugin,
                                                              VyxPluginParameterHandle** parameters, int32_t* count);
VYX_API_EXPORT VyxNativeApiCallResult VyxPluginParameter_GetName(VyxPluginParameterHandle parameter, char** name);
VYX_API_EXPORT VyxNativeApiCallResult VyxPluginParameter_GetIndex(VyxPluginParameterHandle parameter, int32_t* index);
VYX_API_EXPORT VyxNativeApiCallResult VyxPluginParameter_SetValue(VyxPluginParameterHandle parameter, float value);
VYX_API_EXPORT VyxNativeApiCallResult VyxPluginParameter_GetValue(VyxPluginParameterHandle parameter, float* value);
VYX_API_EXPORT VyxNativeApiCallResult VyxPluginParameter_GetDefaultValue(VyxPluginParameterHandle parameter,
                                                                         float* value);
VYX_API_EXPORT VyxNativeApiCallResult VyxPluginParameter_GetMin(VyxPluginParameterHandle parameter, float* value);
VYX_API_EXPORT VyxNativeApiCallResult VyxPluginParameter_GetMax(VyxPluginParameterHandle parameter, float* value);

/* ---- stack callbacks -------------------------------------------------- */
/* A registration replaces the one of its kind; an unregistration clears it whatever
 * function it is given. */

VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStackCallbacks_RegisterLoadProjectCallback(
    VyxCallbackRegistryHandle registry, VyxApiLoadProjectCallback callback);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStackCallbacks_RegisterLoadPagesCallback(
    VyxCallbackRegistryHandle registry, VyxApiLoadPagesCallback callback);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStackCallbacks_RegisterPlaybackStateCallback(
    VyxCallbackRegistryHandle registry, VyxApiPlaybackStateCallback callback);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStackCallbacks_UnRegisterLoadProjectCallback(
    VyxCallbackRegistryHandle registry, VyxApiLoadProjectCallback callback);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStackCallbacks_UnRegisterLoadPagesCallback(
    VyxCallbackRegistryHandle registry, VyxApiLoadPagesCallback callback);
VYX_API_EXPORT VyxNativeApiCallResult VyxPlaybackStackCallbacks_UnRegisterPlaybackStateCallback(
    VyxCallbackRegistryHandle registry, VyxApiPlaybackStateCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* VYX_ENGINE_API_H */
