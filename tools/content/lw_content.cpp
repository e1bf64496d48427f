/*
 * Generates a complete demo universe: sounds synthesized in code, packed with descriptors and
 * engine projects into zip packages, plus a user preset and two JSON catalogues. UniverseBuilder
 * first collects one Asset per package, whose audio exists only as deferred clip jobs; encodeAll
 * then renders those jobs on several threads, and generate() writes the packages one by one,
 * hashes them and builds both catalogues from the finished entries. Codes and numeric ids follow
 * the order in which assets are added, and other tables refer to them by position, so that order
 * is part of the result. Ids and synthesis seeds derive from the one seed in the options.
 */
#include "content/lw_content.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include <sndfile.h>
#include <nlohmann/json.hpp>

#include "content/lw_content_files.h"
#include "fixtures/vyx_fixture_project.h"
#include "fixtures/vyx_fixture_sounds.h"
#include "model/parameters.h"
#include "model/preset_data.h"
#include "model/scene_config.h"
#include "model/slot_configs.h"
#include "services/ascii_text.h"
#include "services/date_time.h"
#include "services/uuid_value.h"

namespace LwContent {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace Vyx::Fixtures;

namespace {

// Vorbis quality for every clip: small files, still clearly the sound they stand for.
constexpr float kQuality = 0.0f;

// A clip's name and the function that renders it. The function runs long after the builder method
// that made it has returned, on a worker thread and possibly a second time for the MP3 preview, so
// it must own what it uses and give the same signal on each call.
struct ClipJob {
    std::string name;
    std::function<Signal()> make;
};

// What is gathered for one package. entry ends up in the catalogues; descriptor becomes the
// .lwasset file; clips and project become the engine model and bank; files go into the zip as they
// are. The pages in project refer to clips by name, so a renamed clip must be renamed in its pages
// too.
struct Asset {
    PackageEntry entry;
    Json descriptor;
    std::vector<ClipJob> clips;
    ContentProjectSpec project;  // pages empty: no engine project
    std::vector<ZipEntry> files;
};

// code("DLOC", 3) gives "DLOC03-A1". The number is an asset's 1-based position in its table.
// Presets, scenes and the music map call this again to refer to an asset without looking it up, so
// both sides must count the same way.
std::string code(const char* prefix, int number) {
    char digits[12];  // any int with its sign
    std::snprintf(digits, sizeof(digits), "%02d", number);
    return prefix + std::string(digits) + "-A1";
}

// Makes a name fit for file names: "Mountain Pass" becomes "mountain_pass". A run of other
// characters turns into one underscore, none is written at the start, and one at the end stays.
std::string slug(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // The cast matters: isalnum is undefined for negative values, which a plain char can hold
        // for bytes above 127.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(lw::asciiToLower(static_cast<unsigned char>(c)));
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    return out;
}

// Reads the names and codes from asset.entry, so add() must have filled them. Content assets pass
// format 1; the music map, the configuration and the universe pass 2.
Json metaBlock(const std::string& assetType, const Asset& asset, int formatVersion) {
    return Json{{"documentType", "asset"},
                {"documentFormatVersion", formatVersion},
                {"assetType", assetType},
                {"productionCode", asset.entry.productionCode},
                {"variantName", asset.entry.variantName},
                {"assetName", asset.entry.assetName}};
}

Json formulaNone() {
    return Json{{"type", "none"},
                {"initialVolume", 1.0},
                {"moodFactor", 1.0},
                {"constantNames", Json::array()},
                {"constantValues", Json::array()}};
}

// Rises with intensity: quiet when calm, full at the height of a fight.
Json formulaRising() {
    // Names and values are matched by position: d is 0.5 and s is 0.3.
    return Json{{"type", "type1"},
                {"initialVolume", 1.0},
                {"moodFactor", 1.0},
                {"constantNames", {"d", "s"}},
                {"constantValues", {0.5, 0.3}}};
}

// A page's layer patterns are "layer1", "layer2", ...: the engine numbers them from 1 by the
// last digit of their ids, and a layer's slot is that number.
Json layerJson(int index, double initialVolume, Json formula) {
    // index counts from 0 and the slot from 1, so the first layer clip of a page is layer 1.
    return Json{{"initialVolume", initialVolume},
                {"layer", index + 1},
                {"formula", std::move(formula)},
                {"balancerIncludeFactor", 1.0},
                {"balancerIncludeFactors", Json::array()}};
}

// One entry per layer clip, in the same order. risingLast gives only the last layer the rising
// formula: for a combat page with weather, shimmer and drums, the drums alone follow the
// intensity. The count leaves out the mood layers, whose volume the page script sets.
Json layersJson(size_t count, bool risingLast) {
    Json layers = Json::array();
    for (size_t i = 0; i < count; ++i) {
        const bool rising = risingLast && i + 1 == count;
        layers.push_back(layerJson(static_cast<int>(i), 0.8, rising ? formulaRising() : formulaNone()));
    }
    return layers;
}

// Intervals are semitones above the root note: root 50 with 0, 4, 7, 14 gives the frequencies of
// notes 50, 54, 57 and 64.
std::vector<double> chordOf(int root, std::initializer_list<int> intervals) {
    std::vector<double> out;
    for (const int interval : intervals) out.push_back(noteFrequency(root + interval));
    return out;
}

// The mood is heard on every location and music page. Its "mood" parameter (0 dark, 0.5
// neutral, 1 bright) raises a low drone on the key's root and fifth towards dark and a high
// bell on the root and major third towards bright; at neutral neither sounds, so a neutral
// page sounds as it does without them. The page's own script follows the parameter, so the
// engine answers the value the soundboard sends whenever it arrives, at selection or later.
constexpr int kMoodDarkSlot = 8;
// Ordinary layers take slots 1 to 3 at most (weather, shimmer and drums on a combat page), so 8
// and 9 do not collide with them. Both must stay single digits, because the engine goes by the
// last digit: 10 would be read as 0.
constexpr int kMoodBrightSlot = 9;
// For a root of 50 the drone sounds notes 38 and 45, the root an octave down and the fifth above
// that; the bell sounds 86 and 90, the root three octaves up and its major third.
const std::initializer_list<int> kMoodDarkIntervals = {-12, -5};
const std::initializer_list<int> kMoodBrightIntervals = {36, 40};
// A mood change swells over two seconds (the engine ramps pattern volumes in whole seconds).
constexpr int kMoodFadeMs = 2000;

Signal moodDrone(int root, double seconds, uint32_t seed) {
    PadSpec pad{chordOf(root, kMoodDarkIntervals), seconds, 0.12f, 2, 0.0, 0.0, seed};
    // Two slightly detuned voices would beat, and the level would swing on its own; in tune, the
    // layer is as loud as the script makes it.
    pad.detune = 0.0;
    return synthesizePad(pad);
}

Signal moodBell(int root, double seconds, uint32_t seed) {
    PadSpec pad{chordOf(root, kMoodBrightIntervals), seconds, 0.08f, 2, 0.0, 0.0, seed};
    pad.detune = 0.0;
    return synthesizePad(pad);
}

// The page's script: selects its module, as every page does, and then follows "mood" at
// every block. setVolume only starts a new ramp when the target changes, so following the
// value block by block costs two lookups and no restarts.
std::string moodScript(const std::string& pageId) {
    // The layer ids are built from the same slot constants that addMoodLayers puts into
    // scriptedLayers. If the two differed, setVolume would address layers that the page does not
    // have.
    const std::string dark = contentLayerId(pageId, kMoodDarkSlot);
    const std::string bright = contentLayerId(pageId, kMoodBrightSlot);
    // Each half of the mood range drives one layer: at 0 the dark volume is 1 and the bright one
    // max(0, -1) = 0; at 0.5 both are 0; at 0.75 the bright one is 0.5 and at 1 it is 1. init
    // follows with a fade of 0, so a page starts at its mood at once, and only later changes take
    // the two-second ramp.
    return "-- The mood: a low drone towards dark, a high bell towards bright, neither at neutral.\n"
           "local function follow(fade)\n"
           "    local mood = getParameter(\"mood\")\n"
           "    setVolume(\"" +
           dark + "\", math.max(0, 1 - 2 * mood), fade)\n    setVolume(\"" + bright +
           "\", math.max(0, 2 * mood - 1), fade)\n"
           "end\n\n"
           "function init()\n"
           "    selectModuleAdaptive(\"" +
           contentModuleId(pageId) +
           "\")\n"
           "    follow(0)\n"
           "end\n\n"
           "function update()\n"
           "    follow(" +
           std::to_string(kMoodFadeMs) +
           ")\n"
           "end\n";
}

// Needs page.id set beforehand, as the script is built from it, and an asset that has clips named
// mood_dark and mood_bright. It replaces whatever script and scripted layers the page had.
void addMoodLayers(ContentPageSpec& page) {
    page.scriptedLayers = {{kMoodDarkSlot, "mood_dark"}, {kMoodBrightSlot, "mood_bright"}};
    page.script = moodScript(page.id);
}

// Segments joined end to end, each faded in and out over 5 ms so no joint clicks.
Signal concatenate(const std::vector<Signal>& parts) {
    Signal out;
    if (parts.empty()) return out;
    // The first part decides the number of channels. Later parts are expected to have the same
    // layout; surplus channels in them are dropped.
    out.channels.assign(parts.front().channels.size(), {});
    // A two-hundredth of the sample rate is the 5 ms of the fade.
    constexpr size_t kFade = kSampleRate / 200;
    for (const Signal& part : parts) {
        for (size_t c = 0; c < out.channels.size() && c < part.channels.size(); ++c) {
            std::vector<float> samples = part.channels[c];
            const size_t n = samples.size();
            // The limit of n keeps both indices inside a part shorter than the fade; an empty part
            // skips the loop, so n - 1 - i cannot wrap around. With i at 0 the gain is 0, so each
            // part begins and ends on exact silence.
            for (size_t i = 0; i < std::min(kFade, n); ++i) {
                const float gain = static_cast<float>(i) / kFade;
                samples[i] *= gain;
                samples[n - 1 - i] *= gain;
            }
            out.channels[c].insert(out.channels[c].end(), samples.begin(), samples.end());
        }
    }
    return out;
}

// A plucked line over the chords: one decaying tone per step.
Signal melody(const std::vector<int>& notes, double step, double seconds, uint32_t seed) {
    // A burst sound without any burst times serves as an empty track of the full length, onto
    // which the notes are mixed one at a time.
    BurstSpec silent;
    silent.seconds = seconds;
    silent.times = {};
    Signal out = synthesizeBursts(silent);
    for (size_t i = 0; i < notes.size(); ++i) {
        BurstSpec pluck;
        // Note i starts at i steps: with the 0.75 s step that music() passes, eight notes start
        // from 0 to 5.25 s and the line fills the 6 s of four 1.5 s chords.
        pluck.times = {step * static_cast<double>(i)};
        pluck.seconds = seconds;
        pluck.tone = noteFrequency(notes[i]);
        pluck.noise = 0.05;
        pluck.decay = 0.22;
        pluck.amplitude = 0.3f;
        // A seed of its own for each note, so the noise in the plucks does not repeat exactly from
        // one to the next.
        pluck.seed = seed + static_cast<uint32_t>(i);
        mixInto(out, synthesizeBursts(pluck), 1.0f);
    }
    return out;
}

// ---------------------------------------------------------------------------------
// The catalogue of the universe.

struct LocationDef {
    const char* name;
    int root;  // MIDI note: every location has its own key
    NoiseColour weather;
    const char* description;
};

// Position is identity here: row n is DLOC plus n, and the factory presets and the music map use
// the same indices. Inserting a row in the middle renumbers the locations behind it and shifts the
// numeric ids of every asset added later. Presets and map must then be checked by hand.
const LocationDef kLocations[] = {
    {"Harbour", 50, NoiseColour::Rain, "Rain on the quays, ropes creaking; in D."},
    {"Forest", 55, NoiseColour::Wind, "Wind in old trees; in G."},
    {"Tavern", 53, NoiseColour::Fire, "A hearth and a crowded room; in F."},
    {"Mountain Pass", 52, NoiseColour::Wind, "Cold gusts between the peaks; in E."},
    {"Crypt", 48, NoiseColour::Fire, "Torches in a stone vault; in C."},
    {"Castle", 57, NoiseColour::Wind, "Banners on the battlements; in A."},
    {"Swamp", 51, NoiseColour::Rain, "Drizzle over still water; in E flat."},
    {"Desert Ruins", 54, NoiseColour::Wind, "Hot wind over broken columns; in F sharp."},
};

// The pitch of the combat drums' rim click.
constexpr double kDrumRimHz = 3300.0;

struct SituationDef {
    const char* name;
    float value;  // the page parameter's default
    // An initializer_list does not own its numbers. It works in this table because the backing
    // array lives as long as the static kSituations; a row built in a function and returned would
    // be left pointing at nothing.
    std::initializer_list<int> intervals;
    double brightness;
    double pulse;
    bool drums;
};

// The parameter values are the midpoints of four equal quarters of 0 to 1: relaxed 0.125, mystical
// 0.375, sinister 0.625, combat 0.875. The names serve as page ids, as part of the pad clips'
// names and as the situation keys in the descriptors.
const SituationDef kSituations[] = {
    {"relaxed", 0.125f, {0, 4, 7, 14}, 0.3, 0.0, false},
    {"mystical", 0.375f, {0, 2, 7, 18}, 0.6, 0.0, false},
    {"combat", 0.875f, {-12, 0, 3, 7}, 0.5, 2.5, true},
    {"sinister", 0.625f, {-12, 3, 6, 13}, 0.2, 0.0, false},
};

struct AmbienceDef {
    const char* name;
    NoiseColour colour;
    double tone;  // an optional pinged layer: 0 none
};

// Row order gives the DGLB numbers, which the preset scenes use. The badge colour in ambiences()
// is computed from the row number too and has room for these six rows only.
const AmbienceDef kAmbiences[] = {
    {"Rain on the Roof", NoiseColour::Rain, 0.0},  {"Howling Wind", NoiseColour::Wind, 0.0},
    {"Campfire", NoiseColour::Fire, 0.0},          {"Distant Storm", NoiseColour::Wind, 60.0},
    {"Night Crickets", NoiseColour::Wind, 4200.0}, {"Cave Drips", NoiseColour::Fire, 1800.0},
};

struct MusicDef {
    const char* name;
    // Each row has four chords and eight melody notes. music() plays a chord for 1.5 s and a note
    // for 0.75 s, so both clips last 6 s and loop together; a row with other counts would drift
    // apart.
    std::vector<std::vector<int>> chords;  // MIDI notes
    std::vector<int> line;                 // the plucked melody, one note per half chord
    double pulse;
    const char* code;  // empty: a generated one
};

// Built on the first call and then shared, so the reference stays valid for the whole run. The row
// index is what kMusicBySituation, m_musicCodes and the scenes' DMUS numbers refer to.
const std::vector<MusicDef>& musicDefs() {
    static const std::vector<MusicDef> defs = {
        {"Sailing Home",
         {{48, 55, 64}, {53, 57, 65}, {55, 59, 67}, {48, 55, 64}},
         {72, 76, 77, 81, 79, 74, 76, 72},
         0.0,
         ""},
        {"Elven Glade",
         {{50, 57, 66}, {55, 62, 69}, {52, 59, 66}, {50, 57, 64}},
         {74, 78, 81, 79, 78, 76, 74, 73},
         0.0,
         ""},
        {"Clash of Steel",
         {{45, 52, 57}, {43, 50, 55}, {41, 48, 53}, {40, 47, 52}},
         {69, 69, 72, 71, 69, 67, 65, 64},
         3.0,
         ""},
        {"Long March",
         {{43, 50, 59}, {48, 55, 64}, {50, 57, 62}, {43, 50, 59}},
         {67, 71, 74, 72, 71, 69, 67, 62},
         1.5,
         ""},
        {"Dark Omen",
         {{40, 47, 55}, {41, 48, 56}, {40, 46, 55}, {39, 46, 54}},
         {64, 63, 67, 66, 64, 63, 59, 58},
         0.0,
         ""},
        {"Tavern Jig",
         {{53, 57, 60}, {58, 62, 65}, {60, 64, 67}, {53, 57, 60}},
         {77, 81, 84, 82, 81, 79, 77, 72},
         2.0,
         ""},
        {"Victory Fanfare",
         {{48, 55, 64}, {53, 60, 69}, {55, 62, 71}, {60, 67, 76}},
         {72, 76, 79, 84, 79, 84, 88, 84},
         2.0,
         "OTQU06-A1"},
        {"Defeat Lament",
         {{45, 52, 60}, {41, 48, 57}, {43, 50, 59}, {40, 47, 56}},
         {72, 71, 69, 68, 65, 64, 62, 57},
         0.0,
         "DPFP07-A1"},
    };
    return defs;
}

// Which tracks suit which situation, by index into musicDefs().
const std::map<std::string, std::vector<int>> kMusicBySituation = {
    {"relaxed", {0, 5}},
    {"mystical", {1, 4}},
    {"combat", {2, 3}},
};

struct SoundDef {
    const char* name;
    BurstSpec spec;
};

// Builds a new list on each call, so sounds() can write a seed into its own copy while
// presetData() uses only the names. Fields a sound does not set keep the defaults of BurstSpec.
// The order of the push_backs gives the DSFX numbers.
std::vector<SoundDef> soundDefs() {
    std::vector<SoundDef> defs;
    BurstSpec sword;
    sword.times = {0.05, 0.45};
    sword.tone = 1250.0;
    sword.metal = 0.9;
    sword.noise = 0.5;
    sword.decay = 0.12;
    sword.cutoff = 6000.0;
    defs.push_back({"Sword Clash", sword});
    BurstSpec knock;
    knock.times = {0.05, 0.3, 0.55};
    knock.tone = 120.0;
    knock.noise = 0.8;
    knock.decay = 0.04;
    knock.cutoff = 500.0;
    defs.push_back({"Door Knock", knock});
    BurstSpec thunder;
    thunder.times = {0.02, 0.25};
    thunder.seconds = 2.5;
    thunder.noise = 1.5;
    thunder.decay = 0.5;
    thunder.cutoff = 250.0;
    thunder.tone = 45.0;
    defs.push_back({"Thunderclap", thunder});
    BurstSpec arrows;
    arrows.times = {0.05, 0.17, 0.26, 0.4, 0.52, 0.61};
    arrows.noise = 1.0;
    arrows.decay = 0.05;
    arrows.cutoff = 3500.0;
    arrows.tone = 900.0;
    arrows.pitchSweep = 1.0;
    arrows.amplitude = 0.4f;
    defs.push_back({"Arrow Volley", arrows});
    BurstSpec coins;
    coins.times = {0.05, 0.12, 0.2, 0.33, 0.38};
    coins.tone = 2600.0;
    coins.metal = 0.6;
    coins.noise = 0.1;
    coins.decay = 0.07;
    defs.push_back({"Coin Purse", coins});
    BurstSpec blast;
    blast.times = {0.02};
    blast.seconds = 2.0;
    blast.noise = 2.0;
    blast.decay = 0.35;
    blast.cutoff = 700.0;
    blast.tone = 60.0;
    blast.pitchSweep = 1.5;
    defs.push_back({"Explosion", blast});
    return defs;
}

// top and bottom are RGB bytes used to paint the background and the icon, while the three colour
// strings go into the descriptor unchanged. The two sets are independent: changing the picture
// does not change the accents.
struct SkinDef {
    const char* name;
    uint8_t top[3];
    uint8_t bottom[3];
    const char* color1;
    const char* color2;
    const char* foreground;
    double opacity;
};

const SkinDef kSkins[] = {
    // The two accent colours fill the sliders' tracks and the switches on the dark panels:
    // the first must stand out from them (3:1 at least), however dark the skin's picture.
    {"Default", {46, 74, 120}, {18, 28, 44}, "#4A74B8", "#1E3050", "#F2E8D5", 0.6},
    {"Night", {12, 14, 40}, {2, 2, 8}, "#5A6CE0", "#232A6E", "#B8C4FF", 0.45},
};

Image gradient(int width, int height, const uint8_t top[3], const uint8_t bottom[3], int stars, uint32_t seed) {
    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        // Runs from 0 on the top row to 1 on the bottom row. A picture one row high would divide
        // by zero, so it takes the top colour.
        const double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(top[k] * (1 - t) + bottom[k] * t));
            p[3] = 255;
        }
    }
    // A small generator in unsigned arithmetic, where overflow wraps by definition, so the same
    // seed puts the stars in the same places on every platform. The added 1 keeps a seed of 0 from
    // starting at 0.
    uint32_t state = seed * 2654435761u + 1;
    for (int s = 0; s < stars; ++s) {
        // One draw for x and another for y. The remainders keep the star inside the picture and
        // need a width and height above zero. Only the colour bytes are written, as the gradient
        // has already made every pixel opaque.
        state = state * 1664525u + 1013904223u;
        const int x = static_cast<int>(state % static_cast<uint32_t>(width));
        state = state * 1664525u + 1013904223u;
        const int y = static_cast<int>(state % static_cast<uint32_t>(height));
        uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = p[1] = p[2] = 230;
    }
    return image;
}

// A round badge in the asset's colour on a transparent ground.
Image badge(int size, const uint8_t colour[3]) {
    // The buffer starts as zeros, so the pixels the loop skips outside the circle stay fully
    // transparent.
    Image image{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4, 0)};
    // Pixel centres sit on whole numbers, so the middle of 64 pixels is 31.5 and the badge is
    // symmetric; the radius is then 26.88.
    const double centre = (size - 1) / 2.0;
    const double radius = size * 0.42;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - centre, y - centre);
            if (d > radius) continue;
            uint8_t* p = &image.rgba[(static_cast<size_t>(y) * size + x) * 4];
            // Full colour at the centre, falling to 0.6 of it at the rim.
            const double shade = 1.0 - 0.4 * d / radius;
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(colour[k] * shade));
            p[3] = 255;
        }
    }
    return image;
}

// Called once add() has set the entry's name and code. The two common tags come first and
// extraTags after them. aliasId stays unset here; generate() numbers the aliases when all assets
// exist.
AliasEntry aliasFor(const PackageEntry& entry, std::vector<std::string> extraTags) {
    AliasEntry alias;
    alias.name = entry.variantName;
    alias.aliasProductionCode = entry.productionCode;
    alias.tags = {"aliasProductionCode=" + entry.productionCode, std::string("universe=") + kUniverseName};
    alias.tags.insert(alias.tags.end(), extraTags.begin(), extraTags.end());
    return alias;
}

Json aliasDescriptor(const AliasEntry& alias, const PackageEntry& entry) {
    return Json{{"meta",
                 {{"documentType", "alias"},
                  {"assetVariantProductionCode", entry.productionCode},
                  {"name", alias.name},
                  {"tags", alias.tags},
                  {"comment", "Demo content, generated."}}}};
}

// Collects the assets, one method per kind, and writes no files. Audio is only described, as clip
// jobs, while PNG pictures and documents are made on the spot. Two orders are binding: music()
// before musicMap(), which needs the track codes, and an asset's page before a descriptor that
// quotes its page UUID.
class UniverseBuilder {
public:
    explicit UniverseBuilder(uint64_t seed) : m_seed(seed) {}

    // The same seed and name give the same UUID in each run. The prefixes callers put in front
    // ("asset/", "project/", "page/", "scene/") keep things that share a name from sharing an id.
    std::string uuid(const std::string& name) const { return nameBasedUuid(m_seed, name); }

    // Returns a reference into m_assets, which the next add() may invalidate by growing the
    // vector. Each caller therefore finishes one asset before adding another.
    Asset& add(const std::string& kind, const std::string& name, const std::string& productionCode,
               const std::string& prefix) {
        Asset asset;
        asset.entry.kind = kind;
        asset.entry.variantName = name;
        asset.entry.productionCode = productionCode;
        // Kind and name together, for example "demo_loc_mountain_pass". The UUID on the next line
        // is derived from it, as are the names of the zip and of most files in it, so it has to be
        // unique across all kinds.
        asset.entry.assetName = "demo_" + prefix + "_" + slug(name);
        asset.entry.assetId = uuid("asset/" + asset.entry.assetName);
        // The size is read before the push, so the first asset gets variant id 910001 and backend
        // id 900001. Alias ids start at 920001, so the three ranges stay apart for up to 9999
        // assets.
        asset.entry.assetVariantId = 910000 + static_cast<std::int64_t>(m_assets.size()) + 1;
        asset.entry.backendAssetId = 900000 + static_cast<std::int64_t>(m_assets.size()) + 1;
        m_assets.push_back(std::move(asset));
        return m_assets.back();
    }

    std::vector<Asset>& assets() { return m_assets; }

    void locations() {
        int number = 0;
        for (const LocationDef& def : kLocations) {
            Asset& asset = add("Location", def.name, code("DLOC", ++number), "loc");
            const std::string base = asset.entry.assetName;
            // Locals for the closures below: [=] copies them. Using m_seed inside a closure would
            // capture the builder's this pointer instead and tie the clip to the builder's
            // lifetime.
            const int root = def.root;
            // Each kind multiplies the seed by a different number before adding the row number, so
            // the third location and the third ambience do not end up with the same noise.
            const uint32_t seed = static_cast<uint32_t>(m_seed * 131 + static_cast<uint64_t>(number));
            const NoiseColour weather = def.weather;
            // The first clip is the one previewMp3 renders, so the weather is what a location's
            // preview plays. Putting another clip in front would change the preview.
            asset.clips.push_back({"weather", [=] { return synthesizeNoise({weather, 3.0, 0.3f, 1, seed}); }});
            asset.clips.push_back({"shimmer", [=] {
                                       PadSpec pad{chordOf(root, {24, 31}), 3.0, 0.15f, 1, 0.0, 0.0, seed};
                                       return synthesizePad(pad);
                                   }});
            // Made for every location, although only the combat page lists it as a layer. The four
            // pages share the weather, shimmer and mood clips too; just the pads are rendered per
            // situation.
            asset.clips.push_back({"drums", [=] {
                                       BurstSpec drums;
                                       drums.seconds = 3.0;
                                       // Eight beats 0.4 s apart start from 0 to 2.8 s, inside the
                                       // three-second clip.
                                       for (int beat = 0; beat < 8; ++beat) drums.times.push_back(beat * 0.4);
                                       drums.tone = 70.0;
                                       drums.noise = 0.6;
                                       drums.decay = 0.09;
                                       drums.cutoff = 900.0;
                                       drums.pitchSweep = 0.8;
                                       drums.seed = seed;
                                       Signal beat = synthesizeBursts(drums);
                                       // A rim click on every beat, high above the music: the
                                       // low drum alone hides under the pads' own thump, and a
                                       // game master should hear intensity bring the drums in.
                                       BurstSpec rim = drums;
                                       rim.tone = kDrumRimHz;
                                       rim.noise = 0.1;
                                       rim.decay = 0.025;
                                       rim.cutoff = 8000.0;
                                       rim.pitchSweep = 0.0;
                                       rim.amplitude = 0.3f;
                                       mixInto(beat, synthesizeBursts(rim), 1.0f);
                                       return beat;
                                   }});
            asset.clips.push_back({"mood_dark", [=] { return moodDrone(root, 3.0, seed); }});
            asset.clips.push_back({"mood_bright", [=] { return moodBell(root, 3.0, seed); }});
            asset.project.id = base;
            asset.project.uuid = uuid("project/" + base);
            asset.project.seed = m_seed;
            Json situations = Json::array();
            // Builds one page per situation. The page's UUID goes to three places that must agree:
            // the engine project, the catalogue entry and the descriptor's situation list.
            for (const SituationDef& situation : kSituations) {
                const std::string clip = std::string("pad_") + situation.name;
                const std::vector<double> chord = chordOf(root, situation.intervals);
                const double brightness = situation.brightness;
                const double pulse = situation.pulse;
                // The key's notes are what the road's audio checks measure over fractions of a
                // second as one location hands over to another: they stay in tune, since a
                // detuned pair would beat and swing their level by up to ten decibels within
                // the loop, more than a cross-fade's quarter moves it.
                asset.clips.push_back({clip, [=] {
                                           PadSpec pad{chord, 3.0, 0.35f, 2, brightness, pulse, seed};
                                           pad.detune = 0.0;
                                           return synthesizePad(pad);
                                       }});
                ContentPageSpec page;
                page.id = situation.name;
                page.uuid = uuid("page/" + base + "/" + situation.name);
                page.mainClip = clip;
                page.layerClips = {"weather", "shimmer"};
                // The drums must be the last layer, because layersJson gives the rising formula to
                // the last one when the situation has drums.
                if (situation.drums) page.layerClips.push_back("drums");
                page.parameters = {
                    {"situation", situation.value}, {"mood", 0.5f}, {"intensity", 0.5f}, {"win_lose", 0.5f}};
                // Comes after page.id is set, since the script contains ids derived from it, and
                // before the page is copied into the project.
                addMoodLayers(page);
                asset.project.pages.push_back(page);
                asset.entry.pageUuids.push_back(page.uuid);
                situations.push_back(Json{{"situation", situation.name},
                                          {"pageUuid", page.uuid},
                                          {"layers", layersJson(page.layerClips.size(), situation.drums)}});
            }
            asset.descriptor = Json{{"meta", metaBlock("local", asset, 1)},
                                    {"local",
                                     {{"id", asset.entry.assetId},
                                      {"defaultDisplayName", def.name},
                                      {"description", def.description},
                                      {"situations", situations}}}};
            asset.entry.aliases.push_back(aliasFor(asset.entry, {}));
        }
    }

    void ambiences() {
        int number = 0;
        for (const AmbienceDef& def : kAmbiences) {
            Asset& asset = add("Global", def.name, code("DGLB", ++number), "amb");
            const uint32_t seed = static_cast<uint32_t>(m_seed * 257 + static_cast<uint64_t>(number));
            const NoiseColour colour = def.colour;
            const double tone = def.tone;
            asset.clips.push_back({"bed", [=] { return synthesizeNoise({colour, 4.0, 0.3f, 2, seed}); }});
            asset.clips.push_back({"detail", [=] {
                                       // Ambiences without a tone get a second, quieter noise; the
                                       // shifted seed keeps it from being the same noise as the
                                       // bed.
                                       if (tone <= 0.0) return synthesizeNoise({colour, 4.0, 0.2f, 1, seed + 7});
                                       BurstSpec pings;
                                       pings.seconds = 4.0;
                                       // The last of the nine pings starts at 0.1 + 0.43 * 8 =
                                       // 3.54 s, inside the four-second loop.
                                       for (int i = 0; i < 9; ++i) pings.times.push_back(0.1 + 0.43 * i);
                                       pings.tone = tone;
                                       // A tone below 100 Hz is shaped as a rumble: for the
                                       // storm's 60 Hz that is much noise, a cutoff of 200 and a
                                       // decay of 0.4. The crickets at 4200 Hz and the drips at
                                       // 1800 Hz get hardly any noise and a short decay of 0.03.
                                       pings.noise = tone < 100.0 ? 1.5 : 0.05;
                                       pings.cutoff = tone < 100.0 ? 200.0 : 4000.0;
                                       pings.decay = tone < 100.0 ? 0.4 : 0.03;
                                       pings.amplitude = 0.3f;
                                       pings.seed = seed;
                                       return synthesizeBursts(pings);
                                   }});
            // Must run before the descriptor is built: that reads pageUuids.front(), which is
            // undefined while the list is empty.
            addSinglePage(asset, "bed", {"detail"}, {{"ga_intensity", 0.5f}});
            asset.descriptor = Json{{"meta", metaBlock("global", asset, 1)},
                                    {"global",
                                     {{"id", asset.entry.assetId},
                                      {"pageUuid", asset.entry.pageUuids.front()},
                                      {"defaultDisplayName", def.name},
                                      {"layers", layersJson(1, false)}}}};
            // For rows 1 to 6 red runs from 90 to 240 and blue from 195 down to 70. A seventh row
            // would give a red of 270, which the cast to a byte wraps to 14.
            const uint8_t colour3[3] = {static_cast<uint8_t>(60 + 30 * number), static_cast<uint8_t>(140),
                                        static_cast<uint8_t>(220 - 25 * number)};
            // Beside the asset's files under the asset's name: where the soundboard's ambience
            // button reads it.
            asset.files.push_back({asset.entry.assetName + ".png", encodePng(badge(64, colour3))});
            asset.entry.aliases.push_back(aliasFor(asset.entry, {}));
        }
    }

    void music() {
        int number = 0;
        for (const MusicDef& def : musicDefs()) {
            ++number;
            // A fixed code replaces the generated one, but the row still uses up its number, so a
            // track added after the eighth would be DMUS09.
            const std::string productionCode = *def.code ? def.code : code("DMUS", number);
            Asset& asset = add("Music", def.name, productionCode, "mus");
            const uint32_t seed = static_cast<uint32_t>(m_seed * 521 + static_cast<uint64_t>(number));
            // The closures keep this copy and with it their own chord and note vectors.
            const MusicDef copy = def;
            asset.clips.push_back({"chords", [=] {
                                       std::vector<Signal> parts;
                                       for (const std::vector<int>& notes : copy.chords) {
                                           std::vector<double> chord;
                                           for (const int note : notes) chord.push_back(noteFrequency(note));
                                           // Each chord is rendered by itself and concatenate()
                                           // fades the ends, so the change of chord does not
                                           // click.
                                           parts.push_back(synthesizePad({chord, 1.5, 0.3f, 2, 0.4, copy.pulse, seed}));
                                       }
                                       return concatenate(parts);
                                   }});
            asset.clips.push_back({"melody", [=] { return melody(copy.line, 0.75, 6.0, seed); }});
            // The title's key: the lowest note of its first chord.
            const int key = *std::min_element(copy.chords.front().begin(), copy.chords.front().end());
            asset.clips.push_back({"mood_dark", [=] { return moodDrone(key, 6.0, seed); }});
            asset.clips.push_back({"mood_bright", [=] { return moodBell(key, 6.0, seed); }});
            addSinglePage(asset, "chords", {"melody"},
                          {{"situation", 0.125f},
                           {"mood", 0.5f},
                           {"intensity", 0.5f},
                           {"win_lose", 0.5f},
                           {"ga_intensity", 0.5f}});
            // addSinglePage has just appended the page and set its id, which the mood script
            // needs.
            addMoodLayers(asset.project.pages.back());
            asset.descriptor = Json{{"meta", metaBlock("music", asset, 1)},
                                    {"music",
                                     {{"id", asset.entry.assetId},
                                      {"pageUuid", asset.entry.pageUuids.front()},
                                      {"description", std::string(def.name) + ", a demo track."},
                                      {"layers", layersJson(1, false)}}}};
            asset.entry.aliases.push_back(aliasFor(asset.entry, {}));
            // Appended for every track, in table order, so that an index into musicDefs() is also
            // an index into m_musicCodes.
            m_musicCodes.push_back(productionCode);
        }
    }

    void sounds() {
        int number = 0;
        // Taken by value, because the seed is written into the definition before the closure
        // copies its spec.
        for (SoundDef def : soundDefs()) {
            Asset& asset = add("Sound", def.name, code("DSFX", ++number), "sfx");
            def.spec.seed = static_cast<uint32_t>(m_seed * 769 + static_cast<uint64_t>(number));
            const BurstSpec spec = def.spec;
            asset.clips.push_back({"hit", [=] { return synthesizeBursts(spec); }});
            // A sound effect is a one-shot: its page plays the hit once.
            addSinglePage(asset, "hit", {}, {{"distance", 1.0f}}, "high", /*loops=*/false);
            asset.descriptor =
                Json{{"meta", metaBlock("sound", asset, 1)},
                     {"sound",
                      {{"id", asset.entry.assetId},
                       {"defaultDisplayName", def.name},
                       {"description", std::string(def.name) + ", a demo effect."},
                       {"densityLevels",
                        Json::array({Json{{"density", "high"}, {"pageUuid", asset.entry.pageUuids[0]}}})}}}};
            asset.entry.aliases.push_back(aliasFor(asset.entry, {}));
        }
    }

    void skins() {
        int number = 0;
        for (const SkinDef& def : kSkins) {
            // Skins have neither clips nor pages, so generate() writes no model or bank for them;
            // the package holds the descriptor, the alias and two pictures. The picture names must
            // match backgroundImage and iconImage below.
            Asset& asset = add("Skin", def.name, code("DSKN", ++number), "skin");
            asset.files.push_back({"background.png", encodePng(gradient(320, 180, def.top, def.bottom, 40, number))});
            asset.files.push_back({"icon.png", encodePng(badge(64, def.top))});
            asset.descriptor = Json{
                {"meta", metaBlock("skin", asset, 1)},
                {"skin",
                 {{"id", asset.entry.assetId},
                  {"defaultDisplayName", def.name},
                  {"backgroundOpacity", def.opacity},
                  {"backgroundImage", "background.png"},
                  {"iconImage", "icon.png"},
                  {"colors", {{"color1", def.color1}, {"color2", def.color2}, {"foregroundColor", def.foreground}}}}}};
            asset.entry.aliases.push_back(aliasFor(asset.entry, {}));
        }
    }

    // Writes one line per location, situation and fitting track: 8 * 3 * 2 = 48 lines under the
    // header. There are none for "sinister", and the last two tracks appear in none.
    void musicMap() {
        Asset& asset = add("LWMap", "Demo Music Map", code("DMAP", 1), "map");
        std::string csv =
            "locationAliasProductionCode,locationAliasName,situation,musicAliasProductionCode,musicAliasName,"
            "distance\r\n";
        const std::vector<MusicDef>& defs = musicDefs();
        for (size_t l = 0; l < std::size(kLocations); ++l) {
            for (const char* situation : {"relaxed", "mystical", "combat"}) {
                for (const int track : kMusicBySituation.at(situation)) {
                    // The first line reads DLOC01-A1,"Harbour",relaxed,DMUS01-A1,"Sailing
                    // Home",1.0. at() throws if music() has not filled the codes yet, so a wrong
                    // call order shows at once.
                    csv += code("DLOC", static_cast<int>(l) + 1) + "," + quoted(kLocations[l].name) + "," + situation +
                           "," + m_musicCodes.at(static_cast<size_t>(track)) + "," +
                           quoted(defs[static_cast<size_t>(track)].name) + ",1.0\r\n";
                }
            }
        }
        asset.files.push_back({asset.entry.assetName + ".csv", bytesOf(csv)});
        asset.descriptor =
            Json{{"meta", metaBlock("meta", asset, 2)}, {"metaType", {{"type", "lwmap"}, {"version", 1}}}};
        asset.entry.aliases.push_back(aliasFor(asset.entry, {"metaType=lwmap", "lwmapPriority=1"}));
    }

    // The universe's own configuration differs from the built-in default where it can be
    // heard: locations change over a longer decisive transition, and are balanced to a
    // lower loudness than the music.
    void configuration() {
        Asset& asset = add("LWConfig", "Demo Configuration", code("DCFG", 1), "config");
        const auto curve = [] {
            return Json{{"type", "none"},
                        {"initialVolume", 1.0},
                        {"moodFactor", 1.0},
                        {"constantNames", Json::array()},
                        {"constantValues", Json::array()}};
        };
        // Type 7 without an initial volume is d at every intensity.
        const Json locals = {{"type", "type7"},
                             {"initialVolume", 0.0},
                             {"moodFactor", 1.0},
                             {"constantNames", Json::array({"d"})},
                             {"constantValues", Json::array({kDemoLocationTarget})}};
        // The two lengths at the end are written as strings, unlike the other numbers here. Lists
        // of one element go through Json::array so that the braces cannot be taken for anything
        // but an array.
        Json config = {{"config",
                        {{"id", asset.entry.assetId},
                         {"playback",
                          {{"decisiveTransitions", {{"duration", kDemoDecisiveTransitionMs}}},
                           {"indecisiveTransitions", {{"duration", 15000}}},
                           {"shuffle",
                            {{"durations", Json::array({Json{{"situation", "relaxed"}, {"duration", 900}},
                                                        Json{{"situation", "sinister"}, {"duration", 600}},
                                                        Json{{"situation", "mystical"}, {"duration", 600}},
                                                        Json{{"situation", "combat"}, {"duration", 300}}})}}},
                           {"smoothing", {{"duration", 2000}, {"interval", 50}}},
                           {"stackVolume", {{"duration", 2000}, {"interval", 500}}},
                           {"maxAmount", {{"locals", 3}, {"music", 2}}}}},
                         {"targetCurves",
                          {{"music", curve()}, {"combatMusic", curve()}, {"locals", locals}, {"globals", curve()}}},
                         {"musicHistoryLength", "5"},
                         {"playlistLength", "20"}}}};
        asset.files.push_back({asset.entry.assetName + ".lwconfig", bytesOf(config.dump(2) + "\n")});
        asset.descriptor =
            Json{{"meta", metaBlock("meta", asset, 2)}, {"metaType", {{"type", "lwconfig"}, {"version", 1}}}};
        asset.entry.aliases.push_back(aliasFor(asset.entry, {"metaType=lwconfig"}));
    }

    void universe() {
        // The asset's own UUID is also the id inside the universe document, so the package and the
        // universe it declares carry the same one.
        Asset& asset = add("Universe", kUniverseName, code("DUNI", 1), "universe");
        const Json document = {{"universe", {{"id", asset.entry.assetId}, {"defaultDisplayName", kUniverseName}}}};
        asset.files.push_back({asset.entry.assetName + ".lwuniverse", bytesOf(document.dump(2) + "\n")});
        asset.descriptor =
            Json{{"meta", metaBlock("meta", asset, 2)}, {"metaType", {{"type", "universe"}, {"version", 1}}}};
        asset.entry.aliases.push_back(aliasFor(asset.entry, {"metaType=universe", "displayPriority=1"}));
    }

    // Two factory presets: the wide overworld one and a darker one; both fill every
    // location slot.
    void factoryPresets() {
        // Entries are indices into kLocations and their positions are the preset's slots. Both
        // lists hold each of 0 to 7 once; the dungeon starts with 4, the Crypt, so its slot 0 is
        // the Crypt.
        const std::vector<int> overworld = {0, 1, 2, 3, 4, 5, 6, 7};
        const std::vector<int> dungeon = {4, 6, 7, 2, 0, 3, 5, 1};
        addPreset("Demo Adventure", 1, overworld, 1, "Calm", "Wonder", "Battle");
        addPreset("Demo Dungeon", 2, dungeon, 2, "Quiet", "Eerie", "Fight");
    }

    // Returns the document and hands the id back through the parameter, because generate() names
    // the file after it. This preset has no production code and becomes no package; its three
    // slots are Forest, Tavern and Harbour.
    std::string userPresetDocument(std::string& id) const {
        id = uuid("user-preset/my-demo-evening");
        lw::PresetData preset = presetData(id, "My Demo Evening", std::nullopt, {1, 2, 0}, 1, "Rest", "Riddles",
                                           "Ambush", {"category=User", std::string("universe=") + kUniverseName});
        return lw::PresetDocument::write(preset);
    }

private:
    // Only wraps the text and escapes nothing, so names used in the map must not contain a
    // quotation mark.
    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    // Gives an asset its engine project with a single page and records the page's UUID in the
    // entry. main and layers name clips of the same asset. Only the sound effects pass loops as
    // false; all other callers leave the page looping.
    void addSinglePage(Asset& asset, const std::string& main, std::vector<std::string> layers,
                       std::vector<std::pair<std::string, float>> parameters, const std::string& pageId = "main",
                       bool loops = true) {
        const std::string base = asset.entry.assetName;
        asset.project.id = base;
        asset.project.uuid = uuid("project/" + base);
        asset.project.seed = m_seed;
        ContentPageSpec page;
        page.id = pageId;
        page.uuid = uuid("page/" + base + "/" + pageId);
        page.mainClip = main;
        page.layerClips = std::move(layers);
        page.parameters = std::move(parameters);
        page.loops = loops;
        asset.project.pages.push_back(page);
        asset.entry.pageUuids.push_back(page.uuid);
    }

    lw::PresetData presetData(const std::string& id, const std::string& name,
                              const std::optional<std::string>& productionCode, const std::vector<int>& locationOrder,
                              int skin, const std::string& relaxed, const std::string& mystical,
                              const std::string& combat, std::vector<std::string> tags) const {
        lw::PresetData::Fields fields;
        fields.id = lw::UuidValue(id);
        fields.aliasProductionCode = productionCode;
        // Factory presets have the same code for alias and variant; for the user preset both stay
        // empty.
        fields.vornAssetVariantProductionCode = productionCode;
        fields.defaultDisplayName = name;
        fields.skinAliasProductionCode = code("DSKN", skin);
        for (size_t slot = 0; slot < locationOrder.size(); ++slot) {
            const int l = locationOrder[slot];
            // The code comes from the location's index and the position from the slot. In the
            // dungeon preset slot 0 holds index 4, which is DLOC05 with position 0.
            fields.locals.emplace_back(code("DLOC", l + 1), static_cast<std::int64_t>(slot),
                                       std::string(kLocations[static_cast<size_t>(l)].name));
        }
        for (size_t a = 0; a < std::size(kAmbiences); ++a) {
            fields.globals.emplace_back(code("DGLB", static_cast<int>(a) + 1), std::string(kAmbiences[a].name));
        }
        const std::vector<SoundDef> sounds = soundDefs();
        for (size_t s = 0; s < sounds.size(); ++s) {
            fields.sounds.emplace_back(code("DSFX", static_cast<int>(s) + 1), static_cast<std::int64_t>(s),
                                       std::string(sounds[s].name));
        }
        // A fixed time and not the clock's, so that two runs with the same seed write the same
        // preset.
        const lw::DateTime updated = lw::DateTime::parse("2026-01-01T12:00:00.000");
        const std::vector<std::string> twoAmbiences = {code("DGLB", 1), code("DGLB", 2)};
        // The first argument of Parameters is a location slot and no index into kLocations:
        // "Arrival" plays at the Harbour in the overworld preset and at the Crypt in the dungeon
        // one. The scene's UUID contains the preset's id, so presets do not share scene ids.
        fields.scenes.push_back(std::make_shared<const lw::SceneConfig>(
            lw::UuidValue(uuid("scene/" + id + "/1")), "Arrival", 1,
            lw::Parameters(0, "relaxed", "Neutral", 0.3, twoAmbiences, 0.4, {0.4, 0.4, 0.2}, code("DMUS", 1)),
            updated));
        // Uses the second slot if the preset has one. The codes follow the tables: DMUS03 is
        // "Clash of Steel", a combat track in kMusicBySituation, and DGLB04 is "Distant Storm".
        fields.scenes.push_back(std::make_shared<const lw::SceneConfig>(
            lw::UuidValue(uuid("scene/" + id + "/2")), "Ambush", 2,
            lw::Parameters(static_cast<std::int64_t>(locationOrder.size() > 1 ? 1 : 0), "combat", "Dark", 0.8,
                           {code("DGLB", 4)}, 0.7, {0.6, 0.3, 0.1}, code("DMUS", 3)),
            updated));
        fields.specials = lw::ConstantsGlobal::defaultSpecial();
        fields.situationMapping.push_back(
            std::make_shared<const lw::SituationMappingConfig>(relaxed, mystical, combat));
        fields.tags = std::move(tags);
        return lw::PresetData(std::move(fields));
    }

    void addPreset(const std::string& name, int number, const std::vector<int>& order, int skin,
                   const std::string& relaxed, const std::string& mystical, const std::string& combat) {
        Asset& asset = add("Preset", name, code("DPRE", number), "preset");
        const std::string productionCode = asset.entry.productionCode;
        // The preset takes the asset's UUID as its own id, and its production code goes both into
        // the fields and into the tags.
        const lw::PresetData preset = presetData(
            asset.entry.assetId, name, productionCode, order, skin, relaxed, mystical, combat,
            {"category=Factory", std::string("universe=") + kUniverseName, "aliasProductionCode=" + productionCode});
        asset.files.push_back({asset.entry.assetName + ".lwpreset", bytesOf(lw::PresetDocument::write(preset))});
        asset.descriptor = Json{{"meta", metaBlock("preset", asset, 1)}};
        asset.entry.aliases.push_back(aliasFor(asset.entry, {"category=Factory"}));
    }

    uint64_t m_seed;
    std::vector<Asset> m_assets;
    // Production code of each track, indexed as in musicDefs(); filled by music() and read by
    // musicMap().
    std::vector<std::string> m_musicCodes;
};

// Synthesis and encoding dominate the run; every clip is independent of the others,
// so they are shared out over a few threads. The results land in fixed slots, so the
// thread count never changes the output.
std::vector<std::vector<BankClip>> encodeAll(const std::vector<Asset>& assets, int threads) {
    std::vector<std::pair<size_t, size_t>> jobs;
    // All slots exist before any thread starts. Each job then writes to its own element and no
    // vector grows, so the workers need no lock.
    std::vector<std::vector<BankClip>> clips(assets.size());
    for (size_t a = 0; a < assets.size(); ++a) {
        clips[a].resize(assets[a].clips.size());
        for (size_t c = 0; c < assets[a].clips.size(); ++c) jobs.emplace_back(a, c);
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // next++ hands out the old value atomically, so each job goes to exactly one thread. A
        // thread stops when it draws a number past the end.
        for (size_t j = next++; j < jobs.size(); j = next++) {
            const auto [a, c] = jobs[j];
            const ClipJob& job = assets[a].clips[c];
            clips[a][c] = makeClip(job.name, job.make(), kQuality);
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works as well: four threads mean three in the pool
    // plus the caller, and zero or a negative number means the caller alone.
    for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    for (size_t a = 0; a < assets.size(); ++a) {
        for (const BankClip& clip : clips[a]) {
            // An empty ogg marks a clip that could not be encoded. It is checked here, after the
            // join, because an exception leaving a pool thread would end the program.
            if (clip.ogg.empty())
                throw std::runtime_error("cannot encode clip " + clip.name + " of " + assets[a].entry.assetName);
        }
    }
    return clips;
}

Json catalogueJson(const Result& result, uint64_t seed) {
    Json packages = Json::array();
    for (const PackageEntry& entry : result.packages) {
        Json aliases = Json::array();
        for (const AliasEntry& alias : entry.aliases) {
            aliases.push_back(
                Json{{"name", alias.name}, {"aliasProductionCode", alias.aliasProductionCode}, {"tags", alias.tags}});
        }
        packages.push_back(Json{{"asset", entry.assetName},
                                {"assetType", entry.kind},
                                {"assetId", entry.assetId},
                                {"variant", entry.variantName},
                                {"productionCode", entry.productionCode},
                                {"assetVariantId", entry.assetVariantId},
                                {"file", entry.file},
                                {"hash", entry.sha256},
                                {"size", entry.size},
                                {"pageUuids", entry.pageUuids},
                                {"aliases", aliases}});
    }
    // totalBytes is the sum at the time of the call: packages and user preset. generate() adds the
    // sizes of the two catalogue files afterwards, since a file cannot state its own size before
    // it is written.
    return Json{{"universe", kUniverseName},
                {"seed", seed},
                {"packages", packages},
                {"userPresets", result.userPresets},
                {"totalBytes", result.totalBytes}};
}

// The backend's records for the packages: what its REST catalogue lists and the files its
// download links point to, and what the accounts own: everything but the referenced music.
Json backendCatalogueJson(const Result& result) {
    // Needs the alias ids, hashes and sizes that generate() has filled in by then. The lists refer
    // to each other by id: alias to variant, variant to asset and back. The variant id also serves
    // as package id, as each variant has one package.
    Json aliases = Json::array();
    Json variants = Json::array();
    Json assets = Json::array();
    Json packages = Json::array();
    Json owned = Json::array();
    for (const PackageEntry& entry : result.packages) {
        Json aliasIds = Json::array();
        for (const AliasEntry& alias : entry.aliases) {
            aliasIds.push_back(alias.aliasId);
            // Leaves out just the music track of that name; an alias of another kind with the same
            // name would still be owned. The track stays in the other lists, so the backend knows
            // it although the accounts do not own it.
            if (entry.kind != "Music" || alias.name != kReferencedMusicName) owned.push_back(alias.aliasId);
            aliases.push_back(Json{{"id", alias.aliasId},
                                   {"name", alias.name},
                                   {"comment", "Demo content, generated."},
                                   {"tags", alias.tags},
                                   {"assetVariantId", entry.assetVariantId},
                                   {"assetVariantProductionCode", entry.productionCode},
                                   {"packageIds", Json::array({entry.assetVariantId})}});
        }
        variants.push_back(Json{{"id", entry.assetVariantId},
                                {"assetId", entry.backendAssetId},
                                {"name", entry.variantName},
                                {"productionCode", entry.productionCode},
                                {"fileHash", entry.sha256},
                                {"variantVersions", Json::array({Json{{"version", 1}, {"fileSize", entry.size}}})},
                                {"aliasIds", aliasIds}});
        assets.push_back(Json{{"id", entry.backendAssetId},
                              {"name", entry.assetName},
                              {"assetType", entry.kind},
                              {"assetVariantIds", Json::array({entry.assetVariantId})}});
        packages.push_back(Json{{"assetVariantId", entry.assetVariantId},
                                {"productionCode", entry.productionCode},
                                {"hash", entry.sha256},
                                {"file", entry.file},
                                {"size", entry.size}});
    }
    return Json{{"aliases", aliases},
                {"assetVariants", variants},
                {"assets", assets},
                {"packages", packages},
                // "*": every account that has no entry of its own.
                {"owned", {{"*", owned}}}};
}

// The preview a location or a sound package carries beside its bank: the first clip's
// first seconds as MP3 (libsndfile's encoder), which the lists play and which the
// install-time file checks expect of these two kinds.
Bytes previewMp3(const Asset& asset, const fs::path& folder) {
    if (asset.clips.empty()) throw std::runtime_error("no clip to preview for " + asset.entry.assetName);
    // Renders the clip a second time, since encodeAll keeps only the encoded form. That works
    // because a clip job gives the same signal on every call.
    const Signal signal = asset.clips.front().make();
    const int channels = std::max(1, std::min(2, signal.channelCount()));
    // At most three seconds; a shorter clip is taken whole.
    const std::uint64_t frames = std::min<std::uint64_t>(signal.frames(), std::uint64_t(signal.sampleRate) * 3);
    std::vector<float> interleaved(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // The encoder wants the channels side by side within each frame: in stereo, frame 5 of
            // channel 1 lands at 5 * 2 + 1 = 11.
            interleaved[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                signal.channels[static_cast<size_t>(std::min(c, signal.channelCount() - 1))][f];
        }
    }
    fs::create_directories(folder);
    const fs::path file = folder / (asset.entry.assetName + ".mp3");
    SF_INFO info{};
    info.samplerate = signal.sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (out == nullptr)
        throw std::runtime_error("cannot write the MP3 preview " + file.string() + ": " + sf_strerror(nullptr));
    const sf_count_t written = sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(out);
    // sf_writef_float counts frames, not single samples, so it is compared with frames and not
    // with the size of the buffer.
    if (written != static_cast<sf_count_t>(frames)) throw std::runtime_error("short MP3 preview " + file.string());
    // Read only after sf_close, which writes out what the encoder still holds.
    return readFile(file);
}

}  // namespace

// Runs the whole generation and returns the entries, file names, total size and duration. Failures
// surface as exceptions. The builder calls below fix the numbering of all assets, so a new kind
// belongs at the end if existing ids are to stay as they are.
Result generate(const Options& options) {
    const auto started = std::chrono::steady_clock::now();
    UniverseBuilder builder(options.seed);
    builder.locations();
    builder.ambiences();
    builder.music();
    builder.sounds();
    builder.skins();
    builder.musicMap();
    builder.configuration();
    builder.universe();
    builder.factoryPresets();
    std::vector<Asset>& assets = builder.assets();
    std::int64_t nextAliasId = 920000;
    for (Asset& asset : assets) {
        // Numbered in one pass over the finished list, starting at 920001. It must happen before
        // the entries are copied into the result, as the backend catalogue is built from those
        // copies.
        for (AliasEntry& alias : asset.entry.aliases) alias.aliasId = ++nextAliasId;
    }

    // Done before anything on disk is touched: if a clip cannot be encoded, the output of an
    // earlier run is still there.
    const std::vector<std::vector<BankClip>> clips = encodeAll(assets, options.threads);

    const fs::path importFolder = options.output / kImportFolder;
    const fs::path userFolder = options.output / kUserPresetFolder;
    // Emptied first, so a package or preset that is no longer generated does not stay behind
    // beside the new ones.
    fs::remove_all(importFolder);
    fs::remove_all(userFolder);
    fs::create_directories(importFolder);
    fs::create_directories(userFolder);
    const fs::path staging = options.output / ".staging";
    // Cleared here as well as at the end, because a run that stopped with an exception leaves its
    // staging folder behind.
    fs::remove_all(staging);

    Result result;
    for (size_t a = 0; a < assets.size(); ++a) {
        Asset& asset = assets[a];
        const std::string& name = asset.entry.assetName;
        std::vector<ZipEntry> entries;
        entries.push_back({name + ".lwasset", bytesOf(asset.descriptor.dump(2) + "\n")});
        if (!asset.project.pages.empty()) {
            const fs::path folder = staging / name;
            // clips[a] belongs to assets[a], as encodeAll keeps the order. An empty return value
            // means failure; otherwise it is the path of the written model, with the bank beside
            // it in the same folder.
            const std::string document =
                writeContentProject(folder.string(), name + ".vyxmodel", name + ".vyxb", asset.project, clips[a]);
            if (document.empty()) throw std::runtime_error("cannot write the engine project of " + name);
            entries.push_back({name + ".vyxmodel", readFile(document)});
            entries.push_back({name + ".vyxb", readFile(folder / (name + ".vyxb"))});
        }
        // Moves the contents out, so asset.files must not be used after this loop.
        for (ZipEntry& file : asset.files) entries.push_back(std::move(file));
        // Matches on the kind string given to add(), so a new kind that needs a preview has to be
        // named here.
        if (asset.entry.kind == "Location" || asset.entry.kind == "Sound") {
            entries.push_back({name + ".mp3", previewMp3(asset, staging / name)});
        }
        for (const AliasEntry& alias : asset.entry.aliases) {
            // Named after the asset and not the alias. Each builder method adds exactly one alias,
            // so the name occurs once in a package; a second alias would need another name.
            entries.push_back({name + ".lwalias", bytesOf(aliasDescriptor(alias, asset.entry).dump(2) + "\n")});
        }
        const fs::path zip = importFolder / (name + ".zip");
        writePackage(zip, std::move(entries));
        // Hash and size are taken from the finished file as read back, so they describe exactly
        // the bytes a download delivers.
        const Bytes bytes = readFile(zip);
        asset.entry.file = std::string(kImportFolder) + "/" + name + ".zip";
        asset.entry.sha256 = sha256Hex(bytes);
        asset.entry.size = bytes.size();
        result.totalBytes += bytes.size();
        // Copies the entry, so file, hash and size have to be set before this line; later changes
        // to the asset would not reach the catalogues.
        result.packages.push_back(asset.entry);
    }
    fs::remove_all(staging);

    std::string userId;
    const std::string userDocument = builder.userPresetDocument(userId);
    const std::string userFile = std::string(kUserPresetFolder) + "/" + userId + ".lwpreset";
    writeFile(options.output / userFile, bytesOf(userDocument));
    result.userPresets.push_back(userFile);
    result.totalBytes += userDocument.size();

    // Built when the packages and the user preset are in the result, since it lists both and their
    // total size.
    const std::string catalogue = catalogueJson(result, options.seed).dump(2) + "\n";
    writeFile(options.output / kCatalogueFile, bytesOf(catalogue));
    result.totalBytes += catalogue.size();
    const std::string backend = backendCatalogueJson(result).dump(2) + "\n";
    writeFile(options.output / kBackendCatalogueFile, bytesOf(backend));
    result.totalBytes += backend.size();
    // Measured at the very end, so the time covers synthesis, encoding and all writing.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace LwContent
