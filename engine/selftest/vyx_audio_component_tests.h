#pragma once

// Developer routines that drive single engine components outside any playback: Ogg
// decoding, the locked ring buffer, plain and cached clips, the fader envelope and
// the critical section. They compare nothing; they pass by running to the end.
// testFade prints its envelope to standard output for a developer to read.
//
// The Ogg files come from the test resources folder (vyx_test_builders.h). A missing
// file reads as silence; every read stays inside the clip, however short it is.

namespace Vyx::Cre {

void testOGG();
void testRingBuffer();
void testVyxAudioClip();
void testVyxAudioClipCached();
void faderValueTest();
void testFade();
void testCriticalSection();
void parameterTest();
void luaTest();

}  // namespace Vyx::Cre
