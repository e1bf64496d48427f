/*
 * Message ports: how native code on any thread reaches the application's event loop.
 *
 * The application owns the ports. It hands native code a VyxRuntimeApi whose post
 * function queues a message for the port's listener; messages to one port arrive in
 * the order they were posted, on the application's event loop.
 *
 * post may be called from any thread, at any time, also while the process exits. It
 * copies the message (texts and arrays included) before it returns, so the caller may
 * free what the message points to right after. It answers true when the message was
 * queued, and false when it was not (no such port, the port is closed, or the message
 * is malformed): then the listener never sees it, and whatever the message's integers
 * stand for is still the poster's to free.
 */
#ifndef VYX_MESSAGE_PORT_H
#define VYX_MESSAGE_PORT_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* VyxRuntimeApi.version of this header. */
#define VYX_RUNTIME_API_VERSION 1

typedef enum VyxPortMessageType {
    VyxPortMessage_text = 0,      /* value.text: NUL-terminated UTF-8, never null */
    VyxPortMessage_int64 = 1,     /* value.int64Value */
    VyxPortMessage_int64Array = 2 /* value.int64Array: count values, values null only when count is 0 */
} VyxPortMessageType;

typedef struct VyxPortInt64Array {
    const int64_t* values;
    int64_t count;
} VyxPortInt64Array;

typedef struct VyxPortMessage {
    int32_t type; /* a VyxPortMessageType */
    union {
        const char* text;
        int64_t int64Value;
        VyxPortInt64Array int64Array;
    } value;
} VyxPortMessage;

typedef bool (*VyxPortPostFunction)(int64_t port, const VyxPortMessage* message);

/* The runtime's messaging interface. Port 0 is never a port. */
typedef struct VyxRuntimeApi {
    int32_t version; /* VYX_RUNTIME_API_VERSION */
    VyxPortPostFunction post;
} VyxRuntimeApi;

#ifdef __cplusplus
}
#endif

#endif /* VYX_MESSAGE_PORT_H */
