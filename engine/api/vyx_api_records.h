#pragma once

// Conversions between the engine's records and those of the programming interface,
// kept apart from the exported functions so that they can be checked on their own.

#include <cstdint>
#include <vector>

#include "api/vyx_engine_api.h"
#include "audio/vyx_audio_device.h"

namespace Vyx::Cre {

// One malloc'ed array of zeroed device records, each with the name cut to 255 bytes
// and a NUL and the id cut to 512 bytes. No device: a null array and count 0.
// operationFailed when the array cannot be allocated.
VyxNativeApiCallResult vyxMakeDeviceRecords(const std::vector<VyxAudioDeviceInfo>& infos,
                                            _VyxApiAudioDevice** devices, int32_t* count);

}  // namespace Vyx::Cre
