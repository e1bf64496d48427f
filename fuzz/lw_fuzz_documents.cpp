// The App's JSON documents from outside: a preset (.lwpreset), a configuration
// (.lwconfig), an asset descriptor (.lwasset), an alias (.lwalias) or a user's preset
// document, whose old alias references are upgraded before it is read, as an install of the
// user's presets does. The first input byte chooses the reader, the rest is the document. A
// refusal is an exception; a crash or a sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "catalogue/alias_descriptor.h"
#include "catalogue/asset_descriptor_reader.h"
#include "fuzz_app.h"
#include "model/configuration_asset.h"
#include "model/preset_data.h"
#include "presets/preset_json_upgrader.h"
#include "services/json_document.h"

namespace {

// Reads a user's preset document the way an install of the user's presets does. Odd alias ids
// resolve, even ones do not, so both the kept and the dropped references are read.
void readUserPresetDocument(const std::string& text) {
    lw::PresetJsonUpgrader upgrader([](std::int64_t aliasId) -> lw::Task<std::optional<std::string>> {
        co_return aliasId % 2 != 0 ? std::optional<std::string>("DLOC01-A1") : std::nullopt;
    });
    lw::Task<std::pair<lw::OrderedJson, lw::PresetJsonUpgradeStats>> upgrading =
        upgrader.upgrade(lw::parseJsonDocument(text));
    (void)lw::PresetData::fromJson(upgrading.result().first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 5) {
            case 0: (void)lw::PresetDocument::read(text); break;
            case 1: (void)lw::ConfigurationAsset::fromJson(lw::parseJsonDocument(text)); break;
            case 2: (void)lw::readAssetDescriptor(lw::parseJsonDocument(text), "fuzz"); break;
            case 3: (void)lw::AliasDescriptor::read(lw::parseJsonDocument(text), "fuzz.lwalias"); break;
            default: readUserPresetDocument(text); break;
        }
    } catch (const std::exception&) {
        // Refused: the reader's own error (or the JSON library's) names what is wrong.
    }
    return 0;
}
