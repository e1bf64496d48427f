#pragma once

// Text assets of the application package, read by key ("assets/config/logger.yaml").
// The package's assets are compiled into the library as Qt resources.

#include <optional>
#include <string>
#include <string_view>

namespace lw {

class IAssetLoader {
public:
    virtual ~IAssetLoader() = default;
    // The asset's text, or none when the package has no such asset.
    virtual std::optional<std::string> loadString(std::string_view key) = 0;
};

IAssetLoader& assetLoader();

class ScopedAssetLoader {
public:
    explicit ScopedAssetLoader(IAssetLoader& loader);
    ~ScopedAssetLoader();
    ScopedAssetLoader(const ScopedAssetLoader&) = delete;
    ScopedAssetLoader& operator=(const ScopedAssetLoader&) = delete;

private:
    IAssetLoader* m_previous;
};

}  // namespace lw
