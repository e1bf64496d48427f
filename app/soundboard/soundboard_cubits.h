#pragma once

// The situation, mood and intensity of the soundboard, each in a single-value holder that
// follows the scenes as they are applied and that the controls change.

#include <array>
#include <string>

#include "model/parameters.h"
#include "presets/situation_repository.h"
#include "runtime/reactive.h"
#include "services/bloc.h"

namespace lw {

inline constexpr std::array<const char*, 3> kMoodNames = {"Dark", "Neutral", "Bright"};

// The position of the name in kMoodNames without regard to case; −1 when none matches.
int moodIndexOf(const std::string& name);

class SituationCubit : public Cubit<SituationRef> {
public:
    SituationCubit(SituationRef initial, const SituationRepository& situations, Stream<Parameters>* scenesToApply);
    void select(SituationRef situation) { emit(std::move(situation)); }
    void close() { m_subscription.cancel(); }

private:
    Subscription m_subscription;
};

class SituationButtonCubit : public Cubit<int> {
public:
    SituationButtonCubit(int initial, const SituationRepository& situations, Stream<Parameters>* scenesToApply);
    void select(int index) { emit(index); }
    void close() { m_subscription.cancel(); }

private:
    Subscription m_subscription;
};

class MoodCubit : public Cubit<int> {
public:
    MoodCubit(int initial, Stream<Parameters>* scenesToApply);
    void select(int mood) { emit(mood); }
    std::string getMoodLabel() const;
    void close() { m_subscription.cancel(); }

private:
    Subscription m_subscription;
};

class IntensityCubit : public Cubit<double> {
public:
    IntensityCubit(double initial, Stream<Parameters>* scenesToApply);
    // Rounded to hundredths; ignored once closed.
    void setIntensity(double intensity);
    void close();

private:
    Subscription m_subscription;
    bool m_closed = false;
};

}  // namespace lw
