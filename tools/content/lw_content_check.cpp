/*
 * Checks a generated universe folder by reading it back, mostly with the engine's and the app's
 * own readers, and collects what fails as lines of text. selfCheck unpacks the zips of the import
 * folder into a scratch folder, records their names, folders and entry lists in one CheckContext,
 * and passes that to the chosen functions of the checkSteps table. A step gets the context as
 * const and returns its own problems, so no step needs another's result and one can be run alone.
 * Steps open the unpacked documents from disk again, so the scratch folder must stay until the
 * last step has ended. An exception that leaves a step ends only that step and becomes a problem
 * itself.
 */
#include "content/lw_content_check.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "catalogue/alias_descriptor.h"
#include "catalogue/alias_production_code_parser.h"
#include "catalogue/asset_descriptor_reader.h"
#include "catalogue/loc_sit_music_map_csv.h"
#include "catalogue/loc_sit_music_map_factory.h"
#include "catalogue/universe.h"
#include "content/lw_content.h"
#include "content/lw_content_files.h"
#include "foundation/vyx_platform.h"
#include "model/configuration_asset.h"
#include "model/formula.h"
#include "model/preset_data.h"
#include "serialization/vyx_data_file_json.h"

namespace LwContent {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Problems = std::vector<std::string>;

namespace {

// Copies the bytes as they are, with no change of encoding or line ends, so the parsers judge
// exactly what was written.
std::string textOf(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The length test has to come first: with a text shorter than the suffix, the unsigned subtraction
// would wrap round and compare would throw std::out_of_range.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Strict: no comments, no trailing text, and the top level must be an object.
Json parseStrict(const fs::path& path) {
    // The third argument makes a syntax error throw, the fourth refuses comments. Callers
    // therefore get an object or an exception, and those that want to go on with the next file
    // must catch it.
    Json json = Json::parse(textOf(path), nullptr, true, false);
    if (!json.is_object()) throw std::runtime_error("the top level is no object");
    return json;
}

// Searches in the order of the entry list and returns the bare entry name, or an empty string when
// nothing matches. Callers use the empty result to tell that a package has no document of that
// kind.
std::string firstWith(const UnpackedPackage& package, const std::string& extension) {
    for (const std::string& entry : package.entries) {
        if (endsWith(entry, extension)) return entry;
    }
    return {};
}

// Parses the file anew on every call and catches nothing: a descriptor that is not a strict JSON
// object ends the calling step unless that step catches the exception itself.
Json descriptorOf(const UnpackedPackage& package) {
    return parseStrict(package.folder / firstWith(package, ".lwasset"));
}

// Which page parameters a page of each kind must expose for the soundboard to steer it.
std::vector<std::string> expectedParameters(const Json& descriptor) {
    // The first block found decides, so the order of these tests matters for a descriptor with
    // more than one. A descriptor with none of the four blocks expects no parameters.
    if (descriptor.contains("local")) return {"situation", "mood", "intensity", "win_lose"};
    if (descriptor.contains("music")) return {"situation", "mood", "intensity", "win_lose", "ga_intensity"};
    if (descriptor.contains("global")) return {"ga_intensity"};
    if (descriptor.contains("sound")) return {"distance"};
    return {};
}

// Gathers the page ids a descriptor refers to: one for a global or music block, one per situation
// of a local block, one per density level of a sound block. A local block with three situations
// gives three ids. An empty result means the package needs no project. A block without its
// expected keys throws, because at() does not accept a missing key.
std::vector<std::string> pageUuidsOf(const Json& descriptor) {
    std::vector<std::string> uuids;
    for (const char* kind : {"global", "music"}) {
        if (descriptor.contains(kind)) uuids.push_back(descriptor.at(kind).at("pageUuid").get<std::string>());
    }
    if (descriptor.contains("local")) {
        for (const Json& situation : descriptor.at("local").at("situations")) {
            uuids.push_back(situation.at("pageUuid").get<std::string>());
        }
    }
    if (descriptor.contains("sound")) {
        for (const Json& level : descriptor.at("sound").at("densityLevels")) {
            uuids.push_back(level.at("pageUuid").get<std::string>());
        }
    }
    return uuids;
}

// Compares the zips with the catalogue index in both directions. Packages are ticked off the index
// as they are met, and whatever is left at the end is an index entry without a package.
Problems checkContainers(const CheckContext& context) {
    Problems problems;
    std::map<std::string, Json> indexed;
    const Json catalogue = parseStrict(context.root / kCatalogueFile);
    // Keyed by the path relative to the output folder, such as import/X.zip, which is the form
    // built for each package below. If the index lists a file twice, the later entry replaces the
    // earlier.
    for (const Json& package : catalogue.at("packages")) indexed[package.at("file").get<std::string>()] = package;
    for (const UnpackedPackage& package : context.packages) {
        const std::string file = std::string(kImportFolder) + "/" + package.zipName;
        const auto where = [&](const std::string& what) { return package.zipName + ": " + what; };
        if (package.entries.empty() || !endsWith(package.entries.front(), ".lwasset")) {
            problems.push_back(where("the descriptor is not the first entry"));
        }
        // The order is tested by sorting a copy and comparing it with the original. The sort is
        // stable, so entries that containerLess ranks as equal keep their places and are not taken
        // for disorder.
        std::vector<std::string> sorted = package.entries;
        std::stable_sort(sorted.begin(), sorted.end(), containerLess);
        if (sorted != package.entries) problems.push_back(where("the entries are not in container order"));
        if (std::count_if(package.entries.begin(), package.entries.end(),
                          [](const std::string& e) { return endsWith(e, ".lwasset"); }) != 1) {
            problems.push_back(where("not exactly one descriptor"));
        }
        if (std::none_of(package.entries.begin(), package.entries.end(),
                         [](const std::string& e) { return endsWith(e, ".lwalias"); })) {
            problems.push_back(where("no alias descriptor"));
        }
        for (const std::string& entry : package.entries) {
            // Entries are flat by rule: the other steps join the entry name directly to the
            // package folder, and selfCheck does not unpack a name with a slash.
            if (entry.find('/') != std::string::npos) problems.push_back(where("entry in a sub-folder: " + entry));
        }
        const auto it = indexed.find(file);
        // Without an index entry there is no hash or size to compare, so the rest of the loop body
        // is left out for this package.
        if (it == indexed.end()) {
            problems.push_back(where("missing from the catalogue index"));
            continue;
        }
        // Hash and size are those of the zip file itself, so the bytes come from the output folder
        // and not from the unpacked copy.
        const Bytes bytes = readFile(context.root / file);
        if (it->second.at("hash").get<std::string>() != sha256Hex(bytes)) problems.push_back(where("hash differs"));
        if (it->second.at("size").get<std::uint64_t>() != bytes.size()) problems.push_back(where("size differs"));
        // Must come after the last use of the iterator, which it invalidates. With three files
        // indexed and two packages matched, one entry remains for the loop below.
        indexed.erase(it);
    }
    for (const auto& [file, entry] : indexed) problems.push_back(file + ": indexed but not written");
    return problems;
}

// Parses the index, the user presets and the JSON documents in the packages with the strict parser
// alone, regardless of what their contents mean.
Problems checkJson(const CheckContext& context) {
    Problems problems;
    // Catches per file, so one broken document gives one problem and the remaining ones are still
    // parsed.
    const auto check = [&](const fs::path& path, const std::string& label) {
        try {
            parseStrict(path);
        } catch (const std::exception& error) {
            problems.push_back(label + ": " + error.what());
        }
    };
    check(context.root / kCatalogueFile, kCatalogueFile);
    // Iterating throws if the folder does not exist, and that ends the whole step, since this loop
    // stands outside the lambda's try block.
    for (const auto& entry : fs::directory_iterator(context.root / kUserPresetFolder)) {
        check(entry.path(), entry.path().filename().string());
    }
    for (const UnpackedPackage& package : context.packages) {
        for (const std::string& name : package.entries) {
            // Only these extensions are held to be JSON; other entries, such as the .csv table or
            // the .vyxmodel project, are passed over here.
            for (const char* extension : {".lwasset", ".lwalias", ".lwuniverse", ".lwconfig", ".lwpreset"}) {
                if (endsWith(name, extension)) check(package.folder / name, package.zipName + "/" + name);
            }
        }
    }
    return problems;
}

// The engine reads documents through its platform layer; a check run outside the
// engine starts one for its reads and leaves an existing one alone.
class PlatformScope {
public:
    // Ownership is settled before startup is called, because afterwards getCurrent could no longer
    // tell whose platform it is.
    PlatformScope() : m_owns(Vyx::Cre::VyxPlatform::getCurrent() == nullptr) {
        if (m_owns) Vyx::Cre::VyxPlatform::startup(Vyx::Cre::VyxPlatformConfig());
    }
    ~PlatformScope() {
        // Shutting down a platform that was already running would take it away from the code that
        // started it.
        if (m_owns) Vyx::Cre::VyxPlatform::shutdown();
    }
    // A copy would carry the same m_owns and shut the platform down a second time.
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

private:
    // True only if this object started the platform and so has to end it.
    bool m_owns;
};

// Loads each package's project with the engine's reader and looks up the pages its descriptor
// names. The link runs from descriptor to project: a page id must lead to a page, and that page
// must expose the parameters its kind calls for.
Problems checkProjects(const CheckContext& context) {
    using namespace Vyx::Cre;
    // Declared before the readers so that it is destroyed after them: the platform has to be there
    // as long as engine objects are in use.
    const PlatformScope platform;
    Problems problems;
    for (const UnpackedPackage& package : context.packages) {
        const Json descriptor = descriptorOf(package);
        const std::vector<std::string> uuids = pageUuidsOf(descriptor);
        const std::string model = firstWith(package, ".vyxmodel");
        // A package without pages must not carry a project either; having neither is correct and
        // needs no further test.
        if (uuids.empty()) {
            if (!model.empty()) problems.push_back(package.zipName + ": a project no descriptor page names");
            continue;
        }
        // Project and descriptor share their base name: X.lwasset requires X.vyxmodel. A package
        // without any project fails the same comparison, because model is then empty.
        const std::string assetName = fs::path(firstWith(package, ".lwasset")).stem().string();
        if (model != assetName + ".vyxmodel") {
            problems.push_back(package.zipName + ": no project " + assetName + ".vyxmodel");
            continue;
        }
        VyxDataFileReaderJson reader(true);
        std::string error;
        // The reader reports failure through a status and an error text, so both go into the
        // problem. Pages can be looked up only after an Ok status.
        const auto status =
            reader.read((package.folder / model).string(), VyxDataFileReader::ModelRootType::Project, error);
        if (status.status != VyxDataFileReader::DocumentStatus::Ok) {
            problems.push_back(package.zipName + ": the engine cannot read " + model + " (status " +
                               std::to_string(status.status) + ") " + error);
            continue;
        }
        const std::vector<std::string> expected = expectedParameters(descriptor);
        for (const std::string& uuid : uuids) {
            // The cast gives null both for an unknown id and for an id that belongs to some other
            // kind of object, so one test covers the two cases.
            const auto page = std::dynamic_pointer_cast<VyxPage>(reader.getModelObject(VyxUuid::create(uuid)));
            if (!page) {
                problems.push_back(package.zipName + ": page " + uuid + " is not in " + model);
                // Moves on to the next page only. Leaving the package here would skip the loop at
                // the end that breaks up the loaded tree.
                continue;
            }
            // Only public parameters count, since a private one with the right id could not be
            // steered from outside.
            std::set<std::string> exposed;
            if (const auto parameters = page->getParameters()) {
                for (const auto& parameter : *parameters) {
                    if (parameter && parameter->isPublic()) exposed.insert(parameter->getId());
                }
            }
            // Tests one way only: further public parameters are allowed. A music page exposing
            // situation, mood, intensity and win_lose gives exactly one problem, that it lacks
            // ga_intensity.
            for (const std::string& name : expected) {
                if (!exposed.count(name)) problems.push_back(package.zipName + ": page " + uuid + " lacks " + name);
            }
        }
        // A loaded tree links parents and children both ways; it is freed only when
        // broken up.
        for (const auto& object : reader.getModelObjects()) object->destroy();
    }
    return problems;
}

// Puts the layer lists of global and music blocks and of local situations through the app's
// converter. Lists are tried one by one, so a failing list does not hide problems in the next.
Problems checkLayers(const CheckContext& context) {
    Problems problems;
    for (const UnpackedPackage& package : context.packages) {
        const Json descriptor = descriptorOf(package);
        // Holds pointers into descriptor rather than copies, so descriptor has to stay alive and
        // unchanged until the loop over the lists is done.
        std::vector<const Json*> lists;
        for (const char* kind : {"global", "music"}) {
            if (descriptor.contains(kind)) lists.push_back(&descriptor.at(kind).at("layers"));
        }
        if (descriptor.contains("local")) {
            for (const Json& situation : descriptor.at("local").at("situations"))
                lists.push_back(&situation.at("layers"));
        }
        for (const Json* list : lists) {
            try {
                const std::vector<Json> objects(list->begin(), list->end());
                const std::vector<lw::Layer> layers = lw::LayersConverter::convert(objects);
                // Compares the counts because a converter that left a layer out without throwing
                // would otherwise pass: five objects in must give five layers out.
                if (layers.size() != objects.size()) problems.push_back(package.zipName + ": layers lost");
            } catch (const std::exception& error) {
                problems.push_back(package.zipName + ": " + error.what());
            }
        }
    }
    return problems;
}

// Collects the production codes of the aliases across all packages, since a preset or music map in
// one package may name an alias that another package carries. A malformed alias document throws
// and ends the calling step.
std::set<std::string> aliasCodes(const CheckContext& context) {
    std::set<std::string> codes;
    for (const UnpackedPackage& package : context.packages) {
        for (const std::string& name : package.entries) {
            if (!endsWith(name, ".lwalias")) continue;
            const Json alias = parseStrict(package.folder / name);
            codes.insert(
                lw::AliasProductionCodeParser::parse(alias.at("meta").at("tags").get<std::vector<std::string>>()));
        }
    }
    return codes;
}

// Reads the presets with the app's reader. Presets inside packages must also name only known alias
// codes and fill enough location slots; user presets only have to be readable.
Problems checkPresets(const CheckContext& context) {
    Problems problems;
    const std::set<std::string> codes = aliasCodes(context);
    // Gathers the codes from slots, specials, scenes and skin first and tests them in one place. A
    // code named in several places is reported once per mention. An exception from the reader ends
    // this preset only.
    const auto checkPreset = [&](const fs::path& path, const std::string& label) {
        try {
            const lw::PresetData preset = lw::PresetDocument::read(textOf(path));
            std::vector<std::string> named;
            for (const auto& slot : preset.locals()) named.push_back(slot.aliasProductionCode());
            for (const auto& slot : preset.globals()) named.push_back(slot.aliasProductionCode());
            for (const auto& slot : preset.sounds()) named.push_back(slot.aliasProductionCode());
            for (const auto& special : preset.specials()) named.push_back(special->aliasProductionCode());
            for (const auto& scene : preset.scenes()) {
                const auto& parameters = scene->parameters();
                for (const std::string& code : parameters.globalsProductionCodes()) named.push_back(code);
                // Music and skin are optional in a preset, so they are dereferenced only after the
                // test; an absent one is no problem.
                if (parameters.musicAliasProductionCode()) named.push_back(*parameters.musicAliasProductionCode());
            }
            if (preset.skinAliasProductionCode()) named.push_back(*preset.skinAliasProductionCode());
            for (const std::string& code : named) {
                if (!codes.count(code)) problems.push_back(label + ": names " + code + ", which no alias has");
            }
            // Eight is the lowest number that passes: seven location slots give a problem, eight
            // or more do not.
            if (preset.locals().size() < 8) problems.push_back(label + ": fewer than eight location slots");
        } catch (const std::exception& error) {
            problems.push_back(label + ": " + error.what());
        }
    };
    for (const auto& entry : fs::directory_iterator(context.root / kUserPresetFolder)) {
        try {
            lw::PresetDocument::read(textOf(entry.path()));
        } catch (const std::exception& error) {
            problems.push_back(entry.path().filename().string() + ": " + error.what());
        }
    }
    for (const UnpackedPackage& package : context.packages) {
        const std::string name = firstWith(package, ".lwpreset");
        if (!name.empty()) checkPreset(package.folder / name, package.zipName + "/" + name);
    }
    return problems;
}

// Requires exactly one package with a configuration, readable by the app and different from the
// built-in defaults in the two values the universe sets. With the header's constants the
// transition time is 6000 ms against 4000 ms; writing the default value would be reported.
Problems checkConfiguration(const CheckContext& context) {
    Problems problems;
    int found = 0;
    for (const UnpackedPackage& package : context.packages) {
        const std::string name = firstWith(package, ".lwconfig");
        if (name.empty()) continue;
        // Counted before reading, so a broken configuration gives its own error and not also a
        // message that none was found.
        ++found;
        try {
            const lw::ConfigurationAsset config = lw::ConfigurationAsset::fromJson(parseStrict(package.folder / name));
            if (config.getAssetVariantType() != lw::AssetVariantType::lwconfig) {
                problems.push_back(package.zipName + ": not a configuration");
            }
            // The road's checks hear the universe's own configuration only where it differs
            // from the built-in default.
            if (config.playback().decisiveTransitions().duration ==
                lw::AppPlaybackConfig::defaults().decisiveTransitions().duration) {
                problems.push_back(package.zipName + ": the decisive transition time is the built-in default's");
            }
            // Compares the two curves at the single point 0.5 and for exact equality, so the
            // universe's curve has to differ from the default there.
            if (config.targetCurves().locals().evaluate(0.5) == lw::TargetCurves::defaults().locals().evaluate(0.5)) {
                problems.push_back(package.zipName + ": the location target curve is the built-in default's");
            }
        } catch (const std::exception& error) {
            problems.push_back(package.zipName + ": " + error.what());
        }
    }
    if (found != 1) problems.push_back("expected one configuration package, found " + std::to_string(found));
    return problems;
}

// Works on the raw JSON of the alias documents. checkAliasDescriptors looks at the same files
// through the app's reader, so the two together cover both what is written and what is understood.
Problems checkAliases(const CheckContext& context) {
    Problems problems;
    // Lives across the package loop, because alias production codes must be unique in the whole
    // universe and not just within one package.
    std::set<std::string> seen;
    for (const UnpackedPackage& package : context.packages) {
        const Json descriptor = descriptorOf(package);
        const std::string productionCode = descriptor.at("meta").value("productionCode", "");
        for (const std::string& name : package.entries) {
            if (!endsWith(name, ".lwalias")) continue;
            const std::string label = package.zipName + "/" + name;
            const Json alias = parseStrict(package.folder / name);
            if (!alias.contains("meta") || alias.at("meta").value("documentType", "") != "alias") {
                problems.push_back(label + ": not an alias descriptor");
                continue;
            }
            const Json& meta = alias.at("meta");
            // The package's own code is the fallback, so an alias that leaves the field out
            // passes; only a field that is present and different is a problem.
            if (meta.value("assetVariantProductionCode", productionCode) != productionCode) {
                problems.push_back(label + ": points to another package's production code");
            }
            const std::string code =
                lw::AliasProductionCodeParser::parse(meta.value("tags", std::vector<std::string>{}));
            if (code.empty()) problems.push_back(label + ": no aliasProductionCode tag");
            // insert returns false in second when the code is already there. Empty codes take part
            // too: the second alias without a code is reported both as untagged and as a
            // duplicate.
            if (!seen.insert(code).second) problems.push_back(label + ": alias production code used twice: " + code);
        }
    }
    return problems;
}

// The kind each package's descriptor must read as: the playable kinds become asset
// values, the others are judged by their meta blocks.
Problems checkAssetDescriptors(const CheckContext& context) {
    Problems problems;
    // Maps the descriptor's assetType text to the type the app's reader must return. A type not
    // listed here needs no asset value; apart from meta, it only has to be read without an error.
    const std::map<std::string, lw::AssetVariantType> playable = {{"local", lw::AssetVariantType::local},
                                                                  {"global", lw::AssetVariantType::global},
                                                                  {"music", lw::AssetVariantType::music},
                                                                  {"sound", lw::AssetVariantType::sound},
                                                                  {"skin", lw::AssetVariantType::skin}};
    for (const UnpackedPackage& package : context.packages) {
        const std::string name = firstWith(package, ".lwasset");
        const lw::AssetDescriptorReading reading = lw::readAssetDescriptorFile(package.folder / name);
        // The error is an optional text. When it is set, nothing else in the reading is examined
        // and the next package follows.
        if (reading.error) {
            problems.push_back(package.zipName + ": " + *reading.error);
            continue;
        }
        const Json descriptor = descriptorOf(package);
        const std::string assetType = descriptor.at("meta").at("assetType").get<std::string>();
        const auto kind = playable.find(assetType);
        if (kind != playable.end()) {
            // The test for a missing asset comes first and guards the call after it. The
            // production code is compared only once the type is right, so a package gets at most
            // one of the two messages.
            if (!reading.asset || reading.asset->getAssetVariantType() != kind->second) {
                problems.push_back(package.zipName + ": does not read as a " + assetType + " asset");
            } else if (reading.asset->vornAssetVariantProductionCode() !=
                       descriptor.at("meta").at("productionCode").get<std::string>()) {
                problems.push_back(package.zipName + ": the production code is lost");
            }
        } else if (assetType == "meta" && !reading.metaType) {
            problems.push_back(package.zipName + ": a meta asset without its metaType block");
        }
    }
    return problems;
}

// Reads the alias documents as the app does, with the details of the package that carries them,
// and checks that the result points back to that package and is tagged for the universe.
Problems checkAliasDescriptors(const CheckContext& context) {
    Problems problems;
    for (const UnpackedPackage& package : context.packages) {
        const Json meta = descriptorOf(package).at("meta");
        // What the reader is told about the surrounding package. The values come from the
        // descriptor's meta block; a missing one becomes an empty string rather than an exception.
        lw::AliasDescriptorPackage lending;
        lending.productionCode = meta.value("productionCode", "");
        lending.variantName = meta.value("variantName", "");
        lending.assetName = meta.value("assetName", "");
        lending.isMetaAsset = meta.value("assetType", "") == "meta";
        for (const std::string& name : package.entries) {
            // Uses the app's own test of the file name, so the files read here are the ones the
            // app would recognise as alias descriptors.
            if (!lw::AliasDescriptor::isDescriptorFileName(name)) continue;
            const std::string label = package.zipName + "/" + name;
            try {
                const lw::LocalInstallAliasModel alias =
                    lw::AliasDescriptor::readFile((package.folder / name).string(), lending);
                if (alias.assetVariantProductionCode != lending.productionCode) {
                    problems.push_back(label + ": points to " + alias.assetVariantProductionCode);
                }
                // The whole tag must match, here universe=Demo; a tag that merely contains the
                // name does not count.
                const bool universeTag = std::find(alias.tags.begin(), alias.tags.end(),
                                                   std::string("universe=") + kUniverseName) != alias.tags.end();
                if (!universeTag) problems.push_back(label + ": not tagged for the universe");
            } catch (const std::exception& error) {
                problems.push_back(label + ": " + error.what());
            }
        }
    }
    return problems;
}

// Requires exactly one package with a universe document, readable by the app and carrying the
// expected display name. As with the configuration, a document is counted before it is read.
Problems checkUniverse(const CheckContext& context) {
    Problems problems;
    int found = 0;
    for (const UnpackedPackage& package : context.packages) {
        const std::string name = firstWith(package, ".lwuniverse");
        if (name.empty()) continue;
        ++found;
        try {
            // The reader gets only the inner universe object; a document without that key throws
            // and is reported for its package.
            const lw::Universe universe = lw::Universe::fromJson(parseStrict(package.folder / name).at("universe"));
            // The name is optional, and an empty optional is unequal to one with a value, so a
            // universe without a display name is reported as well.
            if (universe.defaultDisplayName() != std::optional<std::string>(kUniverseName)) {
                problems.push_back(package.zipName + ": the universe is not called " + kUniverseName);
            }
        } catch (const std::exception& error) {
            problems.push_back(package.zipName + ": " + error.what());
        }
    }
    if (found != 1) problems.push_back("expected one universe package, found " + std::to_string(found));
    return problems;
}

// Reads the music-map table the way the app does and checks three things: no row is dropped, the
// codes named in it belong to aliases, and each location has music for the three situations.
Problems checkMusicMap(const CheckContext& context) {
    Problems problems;
    const std::set<std::string> codes = aliasCodes(context);
    // The production codes of packages with a local block, collected beforehand so that coverage
    // can be tested against the locations that exist and not just those the table mentions.
    std::set<std::string> locations;
    for (const UnpackedPackage& package : context.packages) {
        if (descriptorOf(package).contains("local")) {
            locations.insert(descriptorOf(package).at("meta").at("productionCode").get<std::string>());
        }
    }
    int found = 0;
    for (const UnpackedPackage& package : context.packages) {
        for (const std::string& name : package.entries) {
            if (!endsWith(name, ".csv")) continue;
            ++found;
            const std::string label = package.zipName + "/" + name;
            try {
                const Bytes bytes = readFile(package.folder / name);
                std::vector<lw::CsvRow> rows = lw::LWMapCsv::parseBytes(
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
                // The first row is the header: seven rows hold six entries. The count has to be
                // taken before rows is moved into the factory, and the test for an empty table
                // keeps the unsigned subtraction from wrapping round.
                const size_t rowCount = rows.empty() ? 0 : rows.size() - 1;
                // Declared before the task, so it is destroyed after it and outlives the coroutine
                // it creates.
                lw::LocSitMusicMapFactory factory;
                auto task = factory.createFromCsv(
                    std::move(rows), 1, label,
                    [](std::int64_t) -> lw::Task<std::optional<std::string>> { co_return std::nullopt; });
                // Every row names its codes, so no id is looked up and nothing waits.
                if (!task.isDone()) {
                    problems.push_back(label + ": the reading did not finish");
                    continue;
                }
                const std::vector<lw::LocSitMusicMap> entries = task.result();
                if (entries.size() != rowCount) {
                    problems.push_back(label + ": " + std::to_string(rowCount - entries.size()) + " rows skipped");
                }
                // The keys of the entries read, compared below with location code, hyphen and
                // situation. Two locations need six keys; a table holding five of them gives one
                // problem for the missing pair.
                std::set<std::string> covered;
                for (const lw::LocSitMusicMap& entry : entries) {
                    for (const std::string& code :
                         {entry.locationAliasProductionCode, entry.musicAliasProductionCode}) {
                        if (!codes.count(code)) problems.push_back(label + ": names " + code + ", which no alias has");
                    }
                    covered.insert(entry.keyText());
                }
                for (const std::string& location : locations) {
                    for (const char* situation : {"relaxed", "mystical", "combat"}) {
                        if (!covered.count(location + "-" + situation)) {
                            problems.push_back(label + ": no music for " + location + " " + situation);
                        }
                    }
                }
            } catch (const std::exception& error) {
                problems.push_back(label + ": " + error.what());
            }
        }
    }
    if (found != 1) problems.push_back("expected one music-map table, found " + std::to_string(found));
    return problems;
}

}  // namespace

// The table is built on the first call and shared afterwards. Its order is the order of running
// and reporting. The first text is the name selfCheck matches against onlySteps, so renaming a
// step changes what callers must pass; the second only appears in the report.
const std::vector<CheckStep>& checkSteps() {
    static const std::vector<CheckStep> steps = {
        {"containers", "libzip, container order", checkContainers},
        {"json", "strict JSON parse", checkJson},
        {"engine projects", "engine document reader (verifying)", checkProjects},
        {"layers", "app/model layer reader", checkLayers},
        {"presets", "app/model preset document reader", checkPresets},
        {"configuration", "app/model configuration reader", checkConfiguration},
        {"aliases", "app/catalogue production code parser", checkAliases},
        {"asset descriptors", "app/catalogue asset descriptor reader", checkAssetDescriptors},
        {"alias descriptors", "app/catalogue alias descriptor reader", checkAliasDescriptors},
        {"universe", "app/catalogue universe reader", checkUniverse},
        {"music map", "app/catalogue music-map table reader and entry factory", checkMusicMap},
    };
    return steps;
}

// Unpacks the import folder, runs the chosen steps and returns a summary line per step plus the
// problems, prefixed with the step's name. An empty onlySteps means all steps; a name that matches
// no step selects nothing.
CheckReport selfCheck(const fs::path& root, const std::vector<std::string>& onlySteps) {
    CheckContext context;
    context.root = root;
    context.scratch = root / ".check";
    // Clears what an interrupted run may have left, so that old files cannot stand in for entries
    // of the present zips. A folder that does not exist is no error.
    fs::remove_all(context.scratch);
    CheckReport report;
    std::vector<fs::path> zips;
    for (const auto& entry : fs::directory_iterator(root / kImportFolder)) {
        if (entry.path().extension() == ".zip") zips.push_back(entry.path());
    }
    // The order of a directory iterator is unspecified; sorting makes the order of the problems
    // the same from run to run.
    std::sort(zips.begin(), zips.end());
    for (const fs::path& zip : zips) {
        UnpackedPackage package;
        package.zipName = zip.filename().string();
        package.folder = context.scratch / zip.stem();
        try {
            for (const ZipEntry& entry : readPackage(zip)) {
                package.entries.push_back(entry.name);
                // A name with a folder in it is reported by the container step; it is
                // not unpacked, so it cannot land outside the scratch folder.
                if (entry.name.find('/') == std::string::npos && entry.name.find("..") == std::string::npos) {
                    writeFile(package.folder / entry.name, entry.bytes);
                }
            }
        } catch (const std::exception& error) {
            // A zip that cannot be unpacked is reported and left out of the context, so the steps
            // see only packages that were read to the end.
            report.problems.push_back("unpack: " + package.zipName + ": " + error.what());
            continue;
        }
        context.packages.push_back(std::move(package));
    }
    for (const CheckStep& step : checkSteps()) {
        const bool chosen =
            onlySteps.empty() || std::find(onlySteps.begin(), onlySteps.end(), step.name) != onlySteps.end();
        if (!chosen) continue;
        Problems problems;
        try {
            // If the step throws, the assignment does not take place: problems it had found up to
            // then are lost and its list holds just the one line beginning with "stopped:".
            problems = step.run(context);
        } catch (const std::exception& error) {
            problems.push_back(std::string("stopped: ") + error.what());
        }
        // The line is written for a step without problems too, for example "layers (app/model
        // layer reader): 0 problems", so the report shows what was run.
        report.steps.push_back(step.name + " (" + step.reader + "): " + std::to_string(problems.size()) + " problems");
        for (const std::string& problem : problems) report.problems.push_back(step.name + ": " + problem);
    }
    // Only after the last step, since steps read from this folder. An exception outside the try
    // blocks skips this line, and the next run then clears the folder at its start.
    fs::remove_all(context.scratch);
    return report;
}

}  // namespace LwContent
