/*
 * Hands out the asset loader in force: the one installed by the innermost living
 * ScopedAssetLoader, or else a shared loader that reads Qt resources.
 */
#include "services/asset_loader.h"

#include <QFile>
#include <QString>

namespace lw {

namespace {

class ResourceAssetLoader : public IAssetLoader {
public:
    std::optional<std::string> loadString(std::string_view key) override {
        // The prefix ":/" selects Qt's resource system, so the key is looked up there and not on
        // disk.
        QFile file(QStringLiteral(":/") + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
};

IAssetLoader*& installedLoader() {
    static IAssetLoader* loader = nullptr;
    return loader;
}

}  // namespace

IAssetLoader& assetLoader() {
    if (installedLoader() != nullptr) {
        return *installedLoader();
    }
    static ResourceAssetLoader resources;
    return resources;
}

// The loader is borrowed and must outlive this scope; nested scopes have to end in reverse order,
// or a stale pointer is put back.
ScopedAssetLoader::ScopedAssetLoader(IAssetLoader& loader) : m_previous(installedLoader()) {
    installedLoader() = &loader;
}

ScopedAssetLoader::~ScopedAssetLoader() { installedLoader() = m_previous; }

}  // namespace lw
