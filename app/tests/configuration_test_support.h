#pragma once

// Configurations that differ from the built-in default where the soundboard can be heard to
// follow them: the decisive transition time and the location target curve.

#include <cstdint>
#include <string>

#include "model/configuration_asset.h"
#include "model/configuration_repository.h"

namespace lw::test {

// A configuration with decisive transitions of `decisiveMs`
// and a location target curve of `locals` at every intensity (type7 with d = `locals` and
// no initial volume gives d times the mood factor). Everything else is the default. Made
// without a package's hash it is a configuration of the program's own, as the bundle gives.
inline ConfigurationAsset ownConfiguration(const std::string& id, std::int64_t decisiveMs, double locals) {
    ConfigurationAsset::Fields fields;
    fields.id = UuidValue(id);
    fields.playback =
        AppPlaybackConfig(AppPlaybackDecisiveTransitionsConfig{decisiveMs}, AppPlaybackIndecisiveTransitionsConfig{},
                          AppPlaybackShuffleConfig::defaults(), AppPlaybackSmoothingConfig{},
                          AppPlaybackStackVolumeConfig{}, AppPlaybackMaxAmountConfig{});
    fields.targetCurves =
        TargetCurves(Formula::defaults(), Formula::defaults(),
                     Formula(0.0, FormulaType::type7, 1.0, {}, Formula::Constants{{"d", locals}}), Formula::defaults());
    return ConfigurationAsset(std::move(fields));
}

// The same, as an installed package brings it.
inline ConfigurationAsset installedConfiguration(const std::string& id, std::int64_t decisiveMs, double locals,
                                                 const std::string& hash) {
    return ownConfiguration(id, decisiveMs, locals).copyWith(hash, 7001, "DCFG-T1");
}

// A repository whose current configuration the test sets; nothing is stored.
class HeldConfiguration : public IConfigurationRepository {
public:
    explicit HeldConfiguration(ConfigurationAsset configuration) : m_current(std::move(configuration)) {}

    Task<ConfigurationAsset> load() override { co_return m_current; }
    Task<void> applyConfigDefaultConfigIfAllowed() override { co_return; }
    const ConfigurationAsset& current() const override { return m_current; }
    Stream<ConfigurationAsset>& dataStream() override { return m_stream; }

    void set(ConfigurationAsset configuration) {
        m_current = std::move(configuration);
        m_stream.add(m_current);
    }

private:
    ConfigurationAsset m_current;
    Stream<ConfigurationAsset> m_stream;
};

}  // namespace lw::test
