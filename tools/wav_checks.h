#pragma once

// Checks of a captured recording written as a small script, one check per line, with times
// given as named marks (what the scripted host printed as "mark: LABEL SECONDS"), a mark
// plus or minus seconds, or plain seconds:
//
//   tone      NAME HZ FROM TO [RATIO]        the tone stands out of its neighbours (off its
//                                            harmonics) over [FROM, TO) by RATIO (10)
//   compare   NAME HZ FROM TO REF_FROM REF_TO RATIO
//                                            the tone's power over [FROM, TO) is at least RATIO
//                                            times its power over [REF_FROM, REF_TO); a RATIO
//                                            below 1 asks that it fell at least that far
//   stronger  NAME HZ OTHER_HZ FROM TO RATIO the tone's power over [FROM, TO) is at least RATIO
//                                            times the other tone's there
//   crossfade NAME OUT_HZ IN_HZ AT SECONDS   from AT the first tone fades out while the second
//                                            fades in, over SECONDS: both end where they should
//                                            (the one coming in a tenth of its level or less
//                                            before, the one going out a hundredth or less
//                                            after), half-way both are partly there, each
//                                            moves the right way from the first to the last
//                                            quarter of the fade, and the tone going out is
//                                            still heard in the last quarter, above what is
//                                            left at its pitch after the fade
//   silence   NAME FROM TO [MAX_RMS]         nothing above MAX_RMS (0.0002) over [FROM, TO)
//   sound     NAME FROM TO [MIN_RMS]         an RMS of at least MIN_RMS (0.001)
//   level     NAME FROM TO REF_FROM REF_TO MIN_DB MAX_DB
//                                            the RMS over [FROM, TO) against the RMS over
//                                            [REF_FROM, REF_TO) lies between MIN_DB and MAX_DB
//
// Wherever a number or seconds may stand, a value the caller named may stand instead, and a
// time may add or take away such values ("tap+decisive+0.5"): so a check can follow the
// content's configuration rather than a number written here. A name nobody set makes the
// line unreadable.
//
// "#" starts a comment. Every check prints one line with what it measured; the last line
// sums them up: "audio checks: N passed, M failed (...)".

#include <map>
#include <string>
#include <vector>

namespace lw::wav {

struct Recording {
    std::vector<double> mono;  // the channels' mean
    double rate = 48000;
    double seconds() const { return static_cast<double>(mono.size()) / rate; }
};

// Power of one frequency over [from, to) seconds (Goertzel), normalised by the length.
double powerAt(const Recording& recording, double frequency, double from, double to);
double rmsOf(const Recording& recording, double from, double to);

// Reads "mark: LABEL SECONDS" lines; other lines are skipped.
std::map<std::string, double> readMarks(const std::string& file);

// Values the checks may name, such as the configured length of a transition in seconds.
using Values = std::map<std::string, double>;

struct Summary {
    int passed = 0;
    int failed = 0;
};

// Runs the checks of `script`, printing a line each and the summary line; a line that cannot
// be read counts as failed.
Summary runChecks(const Recording& recording, const std::string& script, const std::map<std::string, double>& marks,
                  const Values& values = {});

}  // namespace lw::wav
