#pragma once

// Developer routines that drive single engine components outside any playback: Ogg
// decoding, the locked ring buffer, plain and cached clips, the fader envelope and
// the critical section. They compare nothing; they pass by running to the end.
// testFade prints its envelope to standard output for a developer to read.
//
// The Ogg files come from the test resources folder (vyx_test_builders.h). A missing
// file reads as silence; every read stays inside the clip, however short it is.

#include "selftest/vyx_test_entry.h"

namespace Vyx::Cre {

extern "C" {
VYX_TEST_ENTRY void testOGG();
VYX_TEST_ENTRY void testRingBuffer();
VYX_TEST_ENTRY void testVyxAudioClip();
VYX_TEST_ENTRY void testVyxAudioClipCached();
VYX_TEST_ENTRY void faderValueTest();
VYX_TEST_ENTRY void testFade();
VYX_TEST_ENTRY void testCriticalSection();
VYX_TEST_ENTRY void parameterTest();
VYX_TEST_ENTRY void luaTest();
}  // extern "C"

}  // namespace Vyx::Cre
