/*
 * The host's plug-in registry and named method channels, as a C interface.
 *
 * The host calls each plug-in's registration function with a registrar. A plug-in
 * installs a handler for a named channel on the registrar's messenger; the host then
 * routes every method call on that channel to the handler, on its event loop.
 *
 * Values crossing a channel are the scalars the plug-ins need: null and text.
 */
#ifndef VYX_PLUGIN_REGISTRAR_H
#define VYX_PLUGIN_REGISTRAR_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* VyxPluginRegistrar.version of this header. */
#define VYX_PLUGIN_REGISTRAR_VERSION 1

typedef enum VyxChannelValueType {
    VyxChannelValue_null = 0,
    VyxChannelValue_text = 1 /* value.text: NUL-terminated UTF-8, never null */
} VyxChannelValueType;

typedef struct VyxChannelValue {
    int32_t type; /* a VyxChannelValueType */
    union {
        const char* text;
    } value;
} VyxChannelValue;

/* Valid only during the handler's call. */
typedef struct VyxMethodCall {
    const char* method;               /* NUL-terminated UTF-8 */
    const VyxChannelValue* arguments; /* null: no arguments */
} VyxMethodCall;

/* The answer to one method call. The handler calls exactly one of the functions,
 * exactly once, before it returns; they copy what they keep. */
typedef struct VyxMethodResult {
    void* context;
    /* value null answers null. */
    void (*success)(void* context, const VyxChannelValue* value);
    /* The channel's handler does not know the method. */
    void (*notImplemented)(void* context);
} VyxMethodResult;

typedef void (*VyxMethodCallHandler)(void* handlerData, const VyxMethodCall* call, const VyxMethodResult* result);
typedef void (*VyxHandlerDataRelease)(void* handlerData);

typedef struct VyxPluginRegistrar {
    int32_t version; /* VYX_PLUGIN_REGISTRAR_VERSION */
    void* messenger;
    /* Installs the handler of the named channel, replacing one installed before. The
     * host keeps handlerData until the handler is replaced or the messenger goes away,
     * then passes it to releaseHandlerData (when not null). */
    void (*setMethodCallHandler)(void* messenger, const char* channel, VyxMethodCallHandler handler, void* handlerData,
                                 VyxHandlerDataRelease releaseHandlerData);
} VyxPluginRegistrar;

/* Each plug-in's registration function, called once by the host. */
typedef void (*VyxPluginRegisterFunction)(const VyxPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif /* VYX_PLUGIN_REGISTRAR_H */
