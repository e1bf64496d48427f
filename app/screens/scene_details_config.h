#pragma once

// The display options of the scene list and of the soundboard's list popups: which scenes
// the list shows, what a scene's details show, and whether the popups are see-through and
// blurred. One object for the whole application; every change notifies its listeners.
// Only the blur option is kept across starts (in the secure store); the rest start from
// their defaults each run.

#include <functional>
#include <memory>

#include "runtime/reactive.h"
#include "runtime/task.h"

namespace lw {

class PersistentStorage;

class SceneDetailsConfig {
public:
    // Starts reading the stored blur option without waiting for it; a value that arrives
    // after the user has set the option in this run is ignored. `storage` defaults to the
    // process-wide storage.
    explicit SceneDetailsConfig(PersistentStorage* storage = nullptr);
    SceneDetailsConfig(const SceneDetailsConfig&) = delete;
    SceneDetailsConfig& operator=(const SceneDetailsConfig&) = delete;

    // Delivers after every change (also for setters called with the current value).
    Subscription addListener(std::function<void()> listener);

    bool isTransparent() const { return m_isTransparent; }
    bool showDetails() const { return m_showDetails; }
    bool filterBroken() const { return m_filterBroken; }
    bool filterMoodDark() const { return m_filterMoodDark; }
    bool filterMoodNeutral() const { return m_filterMoodNeutral; }
    bool filterMoodBright() const { return m_filterMoodBright; }
    bool blurEnabled() const { return m_blurEnabled; }
    double blurSigma() const { return m_blurSigma; }
    bool blurEnabledSetByUser() const { return m_blurEnabledSetByUser; }
    bool showDateTime() const { return m_showDateTime; }
    bool showTriangle() const { return m_showTriangle; }
    bool showLocation() const { return m_showLocation; }
    bool showSituation() const { return m_showSituation; }
    bool showMood() const { return m_showMood; }
    bool showIntensity() const { return m_showIntensity; }
    bool showGlobals() const { return m_showGlobals; }
    bool showGlobalsIntensity() const { return m_showGlobalsIntensity; }

    void setShowDetails(bool value) { set(m_showDetails, value); }
    void setFilterBroken(bool value) { set(m_filterBroken, value); }
    void setShowDateTime(bool value) { set(m_showDateTime, value); }
    void setShowTriangle(bool value) { set(m_showTriangle, value); }
    void setShowLocation(bool value) { set(m_showLocation, value); }
    void setShowSituation(bool value) { set(m_showSituation, value); }
    void setShowMood(bool value) { set(m_showMood, value); }
    void setShowIntensity(bool value) { set(m_showIntensity, value); }
    void setShowGlobals(bool value) { set(m_showGlobals, value); }
    void setShowGlobalsIntensity(bool value) { set(m_showGlobalsIntensity, value); }

    void toggleTransparency() { set(m_isTransparent, !m_isTransparent); }
    void toggleMoodDark() { set(m_filterMoodDark, !m_filterMoodDark); }
    void toggleMoodNeutral() { set(m_filterMoodNeutral, !m_filterMoodNeutral); }
    void toggleMoodBright() { set(m_filterMoodBright, !m_filterMoodBright); }

    // Clamped to 0 … 10.
    void setBlurSigma(double value);
    // The first call of a run always writes the value to the secure store, even when it
    // is unchanged; later calls write only changes.
    void setBlurEnabled(bool value);

private:
    void set(bool& field, bool value);
    void notify();
    Task<void> loadStoredBlur();
    Task<void> storeBlur(bool value);
    PersistentStorage& storage() const;

    PersistentStorage* m_storage;
    Stream<int> m_changes;
    Lifetime m_lifetime;

    bool m_isTransparent = false;
    bool m_showDetails = false;
    bool m_filterBroken = false;
    bool m_filterMoodDark = false;
    bool m_filterMoodNeutral = false;
    bool m_filterMoodBright = false;
    bool m_blurEnabled = true;
    double m_blurSigma = 3.0;
    bool m_blurEnabledSetByUser = false;
    bool m_showDateTime = true;
    bool m_showTriangle = true;
    bool m_showLocation = true;
    bool m_showSituation = true;
    bool m_showMood = true;
    bool m_showIntensity = true;
    bool m_showGlobals = true;
    bool m_showGlobalsIntensity = true;
};

}  // namespace lw
