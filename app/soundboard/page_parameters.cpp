/*
 * Converts soundboard values into what the engine playbacks take: page parameters looked up by
 * name, and layer volumes indexed by slot number. Volumes are first computed per layer and scaled
 * to a target, then placed into a slot list in which a negative entry marks a slot without a
 * layer. normaliseGroupVolumes() and setLayerVolumes() depend on that mark, so anything that
 * touches such a list must leave negative entries as they are.
 */
#include "soundboard/page_parameters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace lw {

double moodParameterValue(int mood) {
    switch (mood) {
        case 0: return 0.0;
        case 2: return 1.0;
        default: return 0.5;
    }
}

double winLoseParameterValue(int mood) { return mood == -1 ? 0.0 : 0.5; }

namespace VyxPagePlaybackExtension {

// A linear search that stops at the first match, so a second parameter of the same name is left
// unchanged. The setters below ignore the result.
bool setParameterValue(VyxPagePlayback& playback, std::string_view name, double value) {
    for (const std::shared_ptr<VyxParameter>& parameter : playback.parameters()) {
        if (parameter->name() == name) {
            parameter->setValue(value);
            return true;
        }
    }
    return false;
}

void setSoundboardParameterValues(VyxPagePlayback& playback, double situationValue, double winLoseValue) {
    setParameterValue(playback, PageParameterNames::situation, situationValue);
    setParameterValue(playback, PageParameterNames::winLose, winLoseValue);
}

void setSoundBoardMoodParameterValue(VyxPagePlayback& playback, int mood) {
    setParameterValue(playback, PageParameterNames::mood, moodParameterValue(mood));
}

void setSoundBoardIntensityParameterValue(VyxPagePlayback& playback, double intensity) {
    setParameterValue(playback, PageParameterNames::intensity, intensity);
}

void setSoundboardWinLoseParameterValue(VyxPagePlayback& playback, double winLoseValue) {
    setParameterValue(playback, PageParameterNames::winLose, winLoseValue);
}

void setSoundBoardGlobalIntensityParameterValue(VyxPagePlayback& playback, double intensity) {
    setParameterValue(playback, PageParameterNames::gaIntensity, intensity);
}

}  // namespace VyxPagePlaybackExtension

namespace LayersExtension {

std::vector<double> getBalancedLayerVolumes(const std::vector<Layer>& layers, const std::vector<double>& values,
                                            double factor) {
    // Checked before the layers, so an empty value list gives an empty result even when the layers
    // have no usable slots.
    if (values.empty()) {
        return {};
    }
    // The last layer fixes the length of the result, so the layer with the highest slot number
    // must come last.
    if (layers.empty() || !layers.back().layer() || *layers.back().layer() < 0) {
        throw std::out_of_range("the last layer has no slot number");
    }
    // Slots 0 and 2 with values 0.6 and 0.8 and factor 0.5 give {0.3, -1.0, 0.4}.
    std::vector<double> result(static_cast<std::size_t>(*layers.back().layer()) + 1, -1.0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const std::optional<std::int64_t>& slot = layers[i].layer();
        if (!slot || *slot < 0 || static_cast<std::size_t>(*slot) >= result.size()) {
            throw std::out_of_range("layer " + std::to_string(i) + " has no slot in the volume list");
        }
        // at() throws when there are fewer values than layers; surplus values are ignored. If two
        // layers share a slot, the later one wins.
        result[static_cast<std::size_t>(*slot)] = values.at(i) * factor;
    }
    return result;
}

}  // namespace LayersExtension

std::vector<double> balancedLayerVolumes(const std::vector<Layer>& layers, int mood, double intensity, double target) {
    std::vector<double> levels;
    double sum = 0.0;
    for (const Layer& layer : layers) {
        const double level = layer.evaluateFormula(mood, intensity);
        levels.push_back(level);
        // The include factor weighs a layer only in the sum; the layer itself is still scaled like
        // the others. Levels 0.3 and 0.4 with factors of 1 give a sum of 0.25 and a norm of 0.5,
        // so target 1.0 turns them into 0.6 and 0.8.
        sum += layer.balancerIncludeFactorForMood(mood) * level * level;
    }
    double norm = std::sqrt(sum);
    // Avoids dividing by zero: with all levels at 0, a zero norm would turn the volumes into NaN
    // instead of 0.
    if (norm == 0.0) {
        norm = 0.01;
    }
    return LayersExtension::getBalancedLayerVolumes(layers, levels, target / norm);
}

void normaliseGroupVolumes(std::vector<std::vector<double>>& lists, double target) {
    double squares = 0.0;
    for (const std::vector<double>& list : lists) {
        // Volumes add up linearly within one list, and the list sums are then combined as a root
        // of squares. Lists {0.3, -1.0} and {0.4} give 0.5, so with target 1.0 they become {0.6,
        // -1.0} and {0.8}.
        double sum = 0.0;
        for (double volume : list) {
            if (volume >= 0.0) {
                sum += volume;
            }
        }
        squares += sum * sum;
    }
    double c = std::sqrt(squares);
    // Keeps the factor finite when the group is silent or has no lists; zero volumes then remain
    // zero.
    if (c == 0.0) {
        c += 0.01;
    }
    const double k = target / c;
    for (std::vector<double>& list : lists) {
        for (double& volume : list) {
            if (volume >= 0.0) {
                volume *= k;
            }
        }
    }
}

void setLayerVolumes(VyxPlayback& playback, const std::vector<double>& volumes) {
    for (std::size_t layer = 0; layer < volumes.size(); ++layer) {
        // The index is the slot number itself, so skipping an entry does not shift the ones after
        // it.
        if (volumes[layer] >= 0.0) {
            playback.setLayerVolume(static_cast<std::uint32_t>(layer), volumes[layer]);
        }
    }
}

void unSelectAllPlaybacks(const std::vector<std::shared_ptr<VyxPagePlayback>>& playbacks, std::uint32_t fadeMs) {
    for (const std::shared_ptr<VyxPagePlayback>& playback : playbacks) {
        // The order matters: null is ruled out first, then validity, and only then is the state
        // read.
        if (playback && playback->valid() && playback->state() != VyxPlaybackState::stopped) {
            playback->unSelectInstant(fadeMs);
        }
    }
}

double mainVolumeFactor(double mainVolume) { return std::clamp(mainVolume, 0.0, 1.0); }

double soundVolumeFactor(double soundVolume) {
    const double s = std::clamp(soundVolume, 0.0, 1.0);
    // The curve runs from 0 to 1 and rises slowly at first: s = 0 gives 0, s = 0.5 gives about
    // 0.26 and s = 1 gives 1. The factor 0.9 keeps the logarithm's argument at 0.1 or above, so it
    // never reaches ln(0).
    return std::log(1.0 - 0.9 * s) / std::log(0.1);
}

}  // namespace lw
