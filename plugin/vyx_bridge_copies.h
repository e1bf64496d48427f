#pragma once

// Copies of the engine's callback records that outlive the callback.
//
// The engine's records and their texts live only during the callback, on an engine
// thread; the application reads the copies later on its own thread and hands each one
// back once. Texts are duplicated with malloc and freed with free. A pages copy sits
// behind a small header that keeps its record count, because the application hands
// back only the array's address.

#include <cstdint>

#include "vyx_engine_api.h"

namespace Vyx::Bridge {

// Every copy function answers null when an allocation fails, having freed what it made.

// The project id, path and error texts duplicated; absent texts stay absent.
_VyxApiLoadProjectResult* copyLoadProjectResult(const _VyxApiLoadProjectResult& record);
void releaseLoadProjectResult(_VyxApiLoadProjectResult* copy);

// count records (0 or more) in order, each error text duplicated; the address of the
// first record. records may be null only when count is 0.
_VyxApiLoadPagesResult* copyLoadPagesResults(const _VyxApiLoadPagesResult* records, int32_t count);
// The record count kept with a pages copy.
int32_t getLoadPagesCount(const _VyxApiLoadPagesResult* copy);
void releaseLoadPagesResults(_VyxApiLoadPagesResult* copy);

_VyxApiPlaybackState* copyPlaybackState(const _VyxApiPlaybackState& record);
void releasePlaybackState(_VyxApiPlaybackState* copy);

}  // namespace Vyx::Bridge
