#pragma once

// The page parameters the soundboard drives on its engine playbacks, the balanced layer
// volumes of locations, music and ambiences, and the two volume factor curves.
//
// A page that lacks a parameter simply does not react to it, so every setter looks the
// name up and does nothing when the page has none. Engine result codes are not examined:
// a refused value is no reason to stop playing. UI thread only.

#include <optional>
#include <string_view>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "model/formula.h"

namespace lw {

namespace PageParameterNames {
inline constexpr std::string_view situation = "situation";
inline constexpr std::string_view winLose = "win_lose";
inline constexpr std::string_view mood = "mood";
inline constexpr std::string_view intensity = "intensity";
inline constexpr std::string_view gaIntensity = "ga_intensity";
inline constexpr std::string_view distance = "distance";
}  // namespace PageParameterNames

// Mood 0 dark -> 0.0, 1 neutral -> 0.5, 2 bright -> 1.0; anything else (a scene mood that
// matched no name) -> 0.5.
double moodParameterValue(int mood);
// 0.0 for the mood -1, else 0.5.
double winLoseParameterValue(int mood);

namespace VyxPagePlaybackExtension {
// Sets the first parameter of that name; false when the page has none.
bool setParameterValue(VyxPagePlayback& playback, std::string_view name, double value);
void setSoundboardParameterValues(VyxPagePlayback& playback, double situationValue, double winLoseValue);
void setSoundBoardMoodParameterValue(VyxPagePlayback& playback, int mood);
void setSoundBoardIntensityParameterValue(VyxPagePlayback& playback, double intensity);
void setSoundboardWinLoseParameterValue(VyxPagePlayback& playback, double winLoseValue);
void setSoundBoardGlobalIntensityParameterValue(VyxPagePlayback& playback, double intensity);
}  // namespace VyxPagePlaybackExtension

namespace LayersExtension {
// One entry per slot number up to the last layer's, −1.0 where no layer sits. A layer
// without a slot number, or one past the last layer's, raises std::out_of_range.
std::vector<double> getBalancedLayerVolumes(const std::vector<Layer>& layers, const std::vector<double>& values,
                                            double factor);
}  // namespace LayersExtension

// The layer levels of `layers` at (mood, intensity), scaled so that their include-weighted
// root of the sum of squares equals `target`. All levels 0 give all volumes 0.
std::vector<double> balancedLayerVolumes(const std::vector<Layer>& layers, int mood, double intensity, double target);

// Scales every ambience's list so that the group as a whole meets `target`. Entries of
// slots that no layer uses (negative) are neither counted nor scaled: they are not volumes.
void normaliseGroupVolumes(std::vector<std::vector<double>>& lists, double target);

// Sends each real layer volume of the list to the playback's channel strip; entries of
// unused slots are skipped, since the engine would take them as volumes.
void setLayerVolumes(VyxPlayback& playback, const std::vector<double>& volumes);

// Fades out every playback that is still valid and not stopped: the stop of the soundboard.
void unSelectAllPlaybacks(const std::vector<std::shared_ptr<VyxPagePlayback>>& playbacks, std::uint32_t fadeMs = 1000);

// The main volume clamped to 0..1.
double mainVolumeFactor(double mainVolume);
// ln(1 − 0.9·s) / ln(0.1) with s the sound volume clamped to 0..1.
double soundVolumeFactor(double soundVolume);

}  // namespace lw
