#pragma once

// Conversions between the engine's records and those of the programming interface,
// kept apart from the exported functions so that they can be checked on their own.

#include <cstdint>
#include <string>
#include <vector>

#include "api/vyx_engine_api.h"
#include "audio/vyx_audio_device.h"
#include "control/vyx_callback_manager.h"
#include "control/vyx_user_playback_stack_control.h"

namespace Vyx::Cre {

// One malloc'ed array of zeroed device records, each with the name cut to 255 bytes
// and a NUL and the id cut to 512 bytes. No device: a null array and count 0.
// operationFailed when the array cannot be allocated.
VyxNativeApiCallResult vyxMakeDeviceRecords(const std::vector<VyxAudioDeviceInfo>& infos, _VyxApiAudioDevice** devices,
                                            int32_t* count);

// A malloc'ed copy of the text with its NUL; none when the allocation fails.
char* vyxCopyText(const std::string& text);

// One malloc'ed array of model ids whose texts are malloc'ed each. An empty list gives
// a null array and count 0. When an allocation fails everything allocated is freed,
// the outputs stay null and 0, and the answer is operationFailed.
VyxNativeApiCallResult modelIdVectorToPointer(const std::vector<VyxUserModelId>& ids, _VyxApiModelId** out,
                                              int32_t* count);

// A malloc'ed array of malloc'ed texts, with the same failure rule.
VyxNativeApiCallResult vyxMakeTextList(const std::vector<std::string>& texts, char*** out, int32_t* count);

// The records of the callbacks. Texts point into the engine's record, which must
// outlive the converted one.
void vyxFillLoadProjectResult(const VyxUserCallbacksI::VyxUserLoadProjectResult& result,
                              _VyxApiLoadProjectResult& record);
// One malloc'ed array of results.size() records (freed by the caller); none when the
// allocation fails or the list is empty.
_VyxApiLoadPagesResult* vyxMakeLoadPagesResults(const std::vector<VyxUserCallbacksI::VyxUserLoadPagesResult>& results);
void vyxFillPlaybackState(const VyxUserCallbacksI::VyxUserPlaybackState& state, _VyxApiPlaybackState& record);

// The pull function the interface hands to the audio device (on the device's thread).
void readEngineAudioBuffer(int channels, float** data, int frames);

}  // namespace Vyx::Cre
