#pragma once

// The protected settings store: backend environments with their client credentials, the
// asset hosts, the database key and the developer-mode code. They are compiled in from the
// deployment's settings (a build input) in an obfuscated form, and this handler is the
// only way to read them back. Nothing decoded is cached or logged.

#include <memory>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace lw {

enum class LWSIKey {
    VornProduction,
    VornStaging,
    VornProductionAssetUri,
    VornStagingAssetUri,
    DbKey,
    DeveloperMenuKey,
    SavetyCheck,
    // The demo links' password cipher (AES-256-CBC): a 32-character key and a 16-character
    // initialisation vector, the same as the tool that makes the links uses.
    DemoLinkKey,
    DemoLinkIv,
    // The host of the info banner pages.
    BannerPagesHost,
    // The one recipient of the users' feedback e-mails.
    SupportEmailAddress,
    // The maker's web store, which the main menu's store picture opens (an HTTPS address).
    WebStoreAddress,
};

// "LWSIKey." followed by the name.
std::string toString(LWSIKey key);

enum class LWObfuscatingAlgorithm { AdditiveChaoticMap };

std::string toString(LWObfuscatingAlgorithm algorithm);

class IObfuscatingAlgorithm {
public:
    virtual ~IObfuscatingAlgorithm() = default;
    virtual std::string decode(const std::vector<int>& stored) const = 0;
};

class AdditiveChaoticMap : public IObfuscatingAlgorithm {
public:
    explicit AdditiveChaoticMap(double seed) : m_seed(seed) {}
    std::string decode(const std::vector<int>& stored) const override;

private:
    double m_seed;
};

// What the build generated: the stored form of every entry, the algorithm and its seed,
// and the sentence the safety check expects.
class ILWSIProvider {
public:
    virtual ~ILWSIProvider() = default;
    virtual std::vector<int> entry(LWSIKey key) const = 0;
    virtual LWObfuscatingAlgorithm algorithm() const = 0;
    virtual double seed() const = 0;
    virtual std::string referenceSentence() const = 0;
};

// The provider generated from the deployment's settings at build time.
std::shared_ptr<const ILWSIProvider> generatedLWSIProvider();

class ILWSIH {
public:
    virtual ~ILWSIH() = default;
    // Decodes in a task of its own on the event loop.
    virtual Task<std::string> get(LWSIKey key) const = 0;
    virtual std::string getSync(LWSIKey key) const = 0;
};

// The one handler of the process, over the generated provider. A second call fails with
// LWException "LWSIH: Only one instance allowed.". A failed safety check is reported as a
// contract failure and the handler is yielded all the same.
Task<std::shared_ptr<ILWSIH>> getSIH();
// The same over a given provider (tests, tools).
Task<std::shared_ptr<ILWSIH>> getSIH(std::shared_ptr<const ILWSIProvider> provider);

namespace LWSIHTesting {
// Forgets that a handler was created in this process.
void resetInstanceCreated();
}  // namespace LWSIHTesting

}  // namespace lw
