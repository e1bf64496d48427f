#pragma once

// What the root screen places above every page: the shared repositories and services, the
// scene details configuration and the application-wide state holders, each list in its
// fixed order, and the application's theme. The instances live as long as the root.

#include <functional>
#include <memory>

#include "shell/provider_scope.h"
#include "soundboard/audio_service_bloc.h"
#include "uikit/app_theme.h"

namespace lw {

class IHttpClient;

// The platform's HTTP client; none given is Qt Network's.
using HttpClientMaker = std::function<std::shared_ptr<IHttpClient>()>;

// The repository and service providers; every creator reads the service locator and the
// entries before it.
struct RootMultiRepositoryProvider {
    static void provide(ProviderScope& scope, HttpClientMaker httpClient = {});
};

// The scene details configuration that the lists and the scene editor share.
struct RootMultiConfigProvider {
    static void provide(ProviderScope& scope);
};

// What the state holders meet of the platform.
struct RootPlatform {
    // The system media session of AudioServiceBloc.
    std::function<AudioServicePlatform()> audioService = [] { return AudioServicePlatform::desktop(); };
    HttpClientMaker httpClient;
};

// The application-wide state holders.
struct RootMultiBlocProvider {
    static void provide(ProviderScope& scope, RootPlatform platform = {});
};

// The three lists nested outermost first. build() creates the eager entries, repositories
// first; the destructor closes the state holders before it lets the repositories go.
class RootProviders {
public:
    explicit RootProviders(RootPlatform platform = {});
    ~RootProviders();
    RootProviders(const RootProviders&) = delete;
    RootProviders& operator=(const RootProviders&) = delete;

    void build();
    // Closes the state holders, then releases every instance, innermost list first.
    void shutDown();

    // The innermost scope: what a page below the root reads from.
    ProviderScope& scope() { return m_blocs; }
    ProviderScope& repositories() { return m_repositories; }
    ProviderScope& blocs() { return m_blocs; }

    template <class T>
    std::shared_ptr<T> read() {
        return m_blocs.read<T>();
    }

private:
    ProviderScope m_repositories;
    ProviderScope m_config{&m_repositories};
    ProviderScope m_blocs{&m_config};
};

// Built at the first call, after the palette is fixed.
const AppTheme& loreWellTheme();

}  // namespace lw
