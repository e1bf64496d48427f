/*
 * Turns stored lists of integers, one for each LWSIKey, back into texts on request. A provider
 * supplies the lists together with the algorithm choice, the seed and a reference sentence; the
 * handler decodes an entry through a newly made algorithm object whenever it is read. getSIH is
 * the way to a handler: it allows one creation per process and checks the decoding before it
 * returns the handler.
 */
#include "backend/lwsih.h"

#include <array>

#include "backend/additive_chaotic_map.h"
#include "lwsi_provider_values.h"
#include "services/contracts.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace {

// Shared by the whole process. It records that a handler was created, not that one still exists,
// so destroying the handler does not clear it.
bool g_instanceCreated = false;

template <std::size_t N>
std::vector<int> listOf(const std::array<int, N>& stored) {
    return std::vector<int>(stored.begin(), stored.end());
}

class GeneratedProvider : public ILWSIProvider {
public:
    std::vector<int> entry(LWSIKey key) const override {
        namespace g = lwsi_generated;
        // The switch has no default, so a compiler that warns about unhandled enumerators can
        // point out a newly added key; the throw below catches a value without a case.
        switch (key) {
            case LWSIKey::VornProduction: return listOf(g::kVornProduction);
            case LWSIKey::VornStaging: return listOf(g::kVornStaging);
            case LWSIKey::VornProductionAssetUri: return listOf(g::kVornProductionAssetUri);
            case LWSIKey::VornStagingAssetUri: return listOf(g::kVornStagingAssetUri);
            case LWSIKey::DbKey: return listOf(g::kDbKey);
            case LWSIKey::DeveloperMenuKey: return listOf(g::kDeveloperMenuKey);
            case LWSIKey::SavetyCheck: return listOf(g::kSavetyCheck);
            case LWSIKey::DemoLinkKey: return listOf(g::kDemoLinkKey);
            case LWSIKey::DemoLinkIv: return listOf(g::kDemoLinkIv);
            case LWSIKey::BannerPagesHost: return listOf(g::kBannerPagesHost);
            case LWSIKey::SupportEmailAddress: return listOf(g::kSupportEmailAddress);
            case LWSIKey::WebStoreAddress: return listOf(g::kWebStoreAddress);
        }
        throw LWException("LWSIH: no entry for " + toString(key));
    }
    LWObfuscatingAlgorithm algorithm() const override { return LWObfuscatingAlgorithm::AdditiveChaoticMap; }
    double seed() const override { return lwsi_generated::kSeed; }
    std::string referenceSentence() const override { return lwsi_generated::kReferenceSentence; }
};

class LWSIH : public ILWSIH {
public:
    explicit LWSIH(std::shared_ptr<const ILWSIProvider> provider) : m_provider(std::move(provider)) {}

    Task<std::string> get(LWSIKey key) const override {
        co_await delay(Microseconds(0));
        co_return read(key);
    }
    std::string getSync(LWSIKey key) const override { return read(key); }

    // Decodes one known entry and compares it with the plain sentence. A seed or algorithm that
    // does not belong to the stored lists shows up here rather than as garbled texts in later
    // reads.
    void savetyCheck() const {
        Contracts::assert_(read(LWSIKey::SavetyCheck) == m_provider->referenceSentence(),
                           "Sensitive Information Handler: Safety check failed");
    }

private:
    // Made anew for each read from the provider's seed, so no state carries over from one decoding
    // to the next.
    std::unique_ptr<IObfuscatingAlgorithm> algorithm() const {
        switch (m_provider->algorithm()) {
            case LWObfuscatingAlgorithm::AdditiveChaoticMap:
                return std::make_unique<AdditiveChaoticMap>(m_provider->seed());
        }
        throw LWException("LWSIH: unknown algorithm");
    }
    // Decoded anew on every call: nothing decoded stays in memory longer than its reader
    // keeps it.
    std::string read(LWSIKey key) const { return algorithm()->decode(m_provider->entry(key)); }

    std::shared_ptr<const ILWSIProvider> m_provider;
};

}  // namespace

// The enumerator's numeric value is the index, so the names must stand in the order of the enum: a
// key inserted in the middle needs its name at the same place. A value past the table makes at()
// throw std::out_of_range.
std::string toString(LWSIKey key) {
    static const std::array<const char*, 12> names = {"VornProduction",
                                                      "VornStaging",
                                                      "VornProductionAssetUri",
                                                      "VornStagingAssetUri",
                                                      "DbKey",
                                                      "DeveloperMenuKey",
                                                      "SavetyCheck",
                                                      "DemoLinkKey",
                                                      "DemoLinkIv",
                                                      "BannerPagesHost",
                                                      "SupportEmailAddress",
                                                      "WebStoreAddress"};
    return std::string("LWSIKey.") + names.at(static_cast<std::size_t>(key));
}

// The argument is ignored because one algorithm is known; a second one needs a real choice here
// and a case in LWSIH::algorithm.
std::string toString(LWObfuscatingAlgorithm) { return "LWObfuscatingAlgorithm.AdditiveChaoticMap"; }

std::string AdditiveChaoticMap::decode(const std::vector<int>& stored) const {
    return AdditiveChaoticMapCoding::decode(stored, m_seed);
}

std::shared_ptr<const ILWSIProvider> generatedLWSIProvider() { return std::make_shared<GeneratedProvider>(); }

Task<std::shared_ptr<ILWSIH>> getSIH() { return getSIH(generatedLWSIProvider()); }

Task<std::shared_ptr<ILWSIH>> getSIH(std::shared_ptr<const ILWSIProvider> provider) {
    // Nothing is awaited between this test and setting the flag, so two tasks taking turns on one
    // thread cannot both pass. The flag is set before the check, so a check that throws still uses
    // up the one creation.
    if (g_instanceCreated) {
        throw LWException("LWSIH: Only one instance allowed.");
    }
    g_instanceCreated = true;
    auto handler = std::make_shared<LWSIH>(std::move(provider));
    handler->savetyCheck();
    co_return handler;
}

// Lets another getSIH call succeed; handlers already given out stay usable.
void LWSIHTesting::resetInstanceCreated() { g_instanceCreated = false; }

}  // namespace lw
