#pragma once

// What the selection manager needs of the resource loader that brings a preset's
// locations, ambiences and sounds into the engine. The soundboard's loader implements it;
// the selection manager only sends requests and watches the loader's status.

#include <string>

#include "presets/preset.h"
#include "runtime/reactive.h"

namespace lw {

enum class ResourceLoadStatus { initial, loading, loaded, failed };

struct ResourceLoaderStatus {
    ResourceLoadStatus status = ResourceLoadStatus::initial;
    // The failure's text when `status` is failed.
    std::string error;
};

class IPresetResourceLoader {
public:
    virtual ~IPresetResourceLoader() = default;

    virtual ResourceLoaderStatus status() const = 0;
    // Every status the loader takes on from now on.
    virtual Stream<ResourceLoaderStatus>& statusStream() = 0;
    // Load the preset's resources; the loader answers with loading, then loaded or failed.
    virtual void load(const Preset& preset) = 0;
    // Unload everything; the loader answers with loading, then initial or failed.
    virtual void unload(const Preset& preset) = 0;
};

}  // namespace lw
