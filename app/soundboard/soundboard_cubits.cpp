/*
 * Each holder starts from a given value and, when a stream of scenes is passed, replaces it with
 * the value taken from each scene that arrives. Situations go through the repository, moods
 * through the name table, and intensity through its own setter, so scenes and controls share the
 * same rounding.
 */
#include "soundboard/soundboard_cubits.h"

#include <QString>

#include "services/util.h"

namespace lw {

int moodIndexOf(const std::string& name) {
    for (std::size_t i = 0; i < kMoodNames.size(); ++i) {
        if (QString::fromStdString(name).compare(QString(kMoodNames[i]), Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

SituationCubit::SituationCubit(SituationRef initial, const SituationRepository& situations,
                               Stream<Parameters>* scenesToApply)
    : Cubit(std::move(initial)) {
    if (scenesToApply != nullptr) {
        // The repository is captured by reference, so it must outlive this subscription.
        m_subscription = scenesToApply->listen([this, &situations](const Parameters& p) {
            emit(situations.situationAtButtonIndex(situations.buttonIndexForSituationId(p.situation())));
        });
    }
}

SituationButtonCubit::SituationButtonCubit(int initial, const SituationRepository& situations,
                                           Stream<Parameters>* scenesToApply)
    : Cubit(initial) {
    if (scenesToApply != nullptr) {
        m_subscription = scenesToApply->listen(
            [this, &situations](const Parameters& p) { emit(situations.buttonIndexForSituationId(p.situation())); });
    }
}

MoodCubit::MoodCubit(int initial, Stream<Parameters>* scenesToApply) : Cubit(initial) {
    if (scenesToApply != nullptr) {
        // A scene whose mood matches no name puts −1 into the state, which getMoodLabel has to
        // cope with.
        m_subscription = scenesToApply->listen([this](const Parameters& p) { emit(moodIndexOf(p.mood())); });
    }
}

std::string MoodCubit::getMoodLabel() const {
    const int mood = state();
    // The state can be −1 or whatever select was given, so the range is checked before indexing.
    return mood >= 0 && mood < static_cast<int>(kMoodNames.size()) ? kMoodNames[static_cast<std::size_t>(mood)] : "";
}

IntensityCubit::IntensityCubit(double initial, Stream<Parameters>* scenesToApply) : Cubit(initial) {
    if (scenesToApply != nullptr) {
        m_subscription = scenesToApply->listen([this](const Parameters& p) { setIntensity(p.intensity()); });
    }
}

void IntensityCubit::setIntensity(double intensity) {
    if (m_closed) {
        return;
    }
    // Two decimals are kept: 0.237 becomes 0.24.
    emit(roundedThroughText(intensity, 2));
}

void IntensityCubit::close() {
    m_closed = true;
    m_subscription.cancel();
}

}  // namespace lw
