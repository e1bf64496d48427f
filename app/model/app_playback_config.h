#pragma once

// The playback timing of the application configuration: fade times of location changes,
// the music auto-next period per situation, the smoothing of layer levels and stack
// volumes, and how many location and music playbacks may live at once. An immutable value
// owned by the configuration asset; the playback control copies what it needs when the
// soundboard screen creates its state holders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/i_mapper.h"
#include "model/insertion_ordered_map.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

// Fade time in milliseconds of a decisive location choice (a tap).
struct AppPlaybackDecisiveTransitionsConfig {
    std::int64_t duration = 4000;

    static AppPlaybackDecisiveTransitionsConfig defaults() { return {}; }
    // Block "decisiveTransitions": "duration" a whole number, 4000 when absent.
    static AppPlaybackDecisiveTransitionsConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const AppPlaybackDecisiveTransitionsConfig& other) const = default;
};

// Fade time in milliseconds of an indecisive location choice (a long press).
struct AppPlaybackIndecisiveTransitionsConfig {
    std::int64_t duration = 15000;

    static AppPlaybackIndecisiveTransitionsConfig defaults() { return {}; }
    // Block "indecisiveTransitions": "duration" a whole number, 15000 when absent.
    static AppPlaybackIndecisiveTransitionsConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const AppPlaybackIndecisiveTransitionsConfig& other) const = default;
};

// Seconds between music titles in playlist mode, by situation name, in insertion order.
struct AppPlaybackShuffleConfig {
    InsertionOrderedMap<std::int64_t> durations;

    // "relaxed" 900, "sinister" 600, "mystical" 600, "combat" 300.
    static AppPlaybackShuffleConfig defaults();
    // Block "shuffle": "durations" a required list of {"situation", "duration"} objects; a
    // repeated situation keeps its first place and takes the last duration.
    static AppPlaybackShuffleConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const AppPlaybackShuffleConfig& other) const = default;
};

// Layer levels move to new targets over `duration` ms in steps of `interval` ms.
struct AppPlaybackSmoothingConfig {
    std::int64_t duration = 2000;
    std::int64_t interval = 50;

    static AppPlaybackSmoothingConfig defaults() { return {}; }
    // Block "smoothing": both whole numbers, 2000 and 50 when absent.
    static AppPlaybackSmoothingConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const AppPlaybackSmoothingConfig& other) const = default;
};

// A stack's volume ramps over `duration` ms in steps of `interval` ms.
struct AppPlaybackStackVolumeConfig {
    std::int64_t duration = 2000;
    std::int64_t interval = 500;

    static AppPlaybackStackVolumeConfig defaults() { return {}; }
    // Block "stackVolume": both required whole numbers; failures leave as an
    // LWWrappedException with the object's text as data.
    static AppPlaybackStackVolumeConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const AppPlaybackStackVolumeConfig& other) const = default;
};

// The most location and music playbacks kept alive; an unset member counts as 3 for
// locations and 2 for music where it is used.
struct AppPlaybackMaxAmountConfig {
    std::optional<std::int64_t> locals = 3;
    std::optional<std::int64_t> music = 2;

    static AppPlaybackMaxAmountConfig defaults() { return {}; }
    // Block "maxAmount": each member a whole number or absent; failures leave as an
    // LWWrappedException with the object's text as data.
    static AppPlaybackMaxAmountConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const AppPlaybackMaxAmountConfig& other) const = default;
};

class AppPlaybackConfig {
public:
    AppPlaybackConfig(AppPlaybackDecisiveTransitionsConfig decisiveTransitions,
                      AppPlaybackIndecisiveTransitionsConfig indecisiveTransitions, AppPlaybackShuffleConfig shuffle,
                      AppPlaybackSmoothingConfig smoothing, AppPlaybackStackVolumeConfig stackVolume,
                      AppPlaybackMaxAmountConfig maxAmount);

    static AppPlaybackConfig defaults();
    // Block "playback": the six keys are looked up first, in order, then their objects are
    // read in the same order; the first failure ends the read. "maxAmount" absent or null
    // gives 3 and 2.
    static AppPlaybackConfig fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    const AppPlaybackDecisiveTransitionsConfig& decisiveTransitions() const { return m_decisiveTransitions; }
    const AppPlaybackIndecisiveTransitionsConfig& indecisiveTransitions() const { return m_indecisiveTransitions; }
    const AppPlaybackShuffleConfig& shuffle() const { return m_shuffle; }
    const AppPlaybackSmoothingConfig& smoothing() const { return m_smoothing; }
    const AppPlaybackStackVolumeConfig& stackVolume() const { return m_stackVolume; }
    const AppPlaybackMaxAmountConfig& maxAmount() const { return m_maxAmount; }

    bool operator==(const AppPlaybackConfig& other) const = default;

private:
    AppPlaybackDecisiveTransitionsConfig m_decisiveTransitions;
    AppPlaybackIndecisiveTransitionsConfig m_indecisiveTransitions;
    AppPlaybackShuffleConfig m_shuffle;
    AppPlaybackSmoothingConfig m_smoothing;
    AppPlaybackStackVolumeConfig m_stackVolume;
    AppPlaybackMaxAmountConfig m_maxAmount;
};

// Embedded records, inside the configuration record; every sub-record link is optional.
struct AppPlaybackDecisiveTransitionsConfigSchema {
    std::optional<std::int64_t> duration = 4000;
    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("duration", self.duration);
    }
    bool operator==(const AppPlaybackDecisiveTransitionsConfigSchema& other) const = default;
};

struct AppPlaybackIndecisiveTransitionsConfigSchema {
    std::optional<std::int64_t> duration = 15000;
    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("duration", self.duration);
    }
    bool operator==(const AppPlaybackIndecisiveTransitionsConfigSchema& other) const = default;
};

struct AppPlaybackShuffleConfigSchema {
    std::vector<std::string> situations;
    std::vector<std::int64_t> durations;
    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("situations", self.situations);
        visit("durations", self.durations);
    }
    bool operator==(const AppPlaybackShuffleConfigSchema& other) const = default;
};

struct AppPlaybackSmoothingConfigSchema {
    std::int64_t duration = 2000;
    std::int64_t interval = 50;
    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("duration", self.duration);
        visit("interval", self.interval);
    }
    bool operator==(const AppPlaybackSmoothingConfigSchema& other) const = default;
};

struct AppPlaybackStackVolumeConfigSchema {
    std::int64_t duration = 2000;
    std::int64_t interval = 500;
    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("duration", self.duration);
        visit("interval", self.interval);
    }
    bool operator==(const AppPlaybackStackVolumeConfigSchema& other) const = default;
};

struct AppPlaybackMaxAmountConfigSchema {
    std::optional<std::int64_t> locals = 3;
    std::optional<std::int64_t> music = 2;
    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("locals", self.locals);
        visit("music", self.music);
    }
    bool operator==(const AppPlaybackMaxAmountConfigSchema& other) const = default;
};

struct AppPlaybackConfigSchema {
    std::optional<AppPlaybackDecisiveTransitionsConfigSchema> decisiveTransitions;
    std::optional<AppPlaybackIndecisiveTransitionsConfigSchema> indecisiveTransitions;
    std::optional<AppPlaybackShuffleConfigSchema> shuffle;
    std::optional<AppPlaybackSmoothingConfigSchema> smoothing;
    std::optional<AppPlaybackStackVolumeConfigSchema> stackVolume;
    std::optional<AppPlaybackMaxAmountConfigSchema> maxAmount;
    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("decisiveTransitions", self.decisiveTransitions);
        visit("indecisiveTransitions", self.indecisiveTransitions);
        visit("shuffle", self.shuffle);
        visit("smoothing", self.smoothing);
        visit("stackVolume", self.stackVolume);
        visit("maxAmount", self.maxAmount);
    }
    bool operator==(const AppPlaybackConfigSchema& other) const = default;
};

class AppPlaybackConfigMapper : public IMapper<AppPlaybackConfig, AppPlaybackConfigSchema> {
public:
    // Missing sub-records or values take the defaults, except the shuffle map, which is
    // empty without its sub-record. A durations list shorter than the situations list is
    // an index error.
    AppPlaybackConfig mapToA(const AppPlaybackConfigSchema& record) const override;
    AppPlaybackConfigSchema mapToB(const AppPlaybackConfig& model) const override;
};

}  // namespace lw
