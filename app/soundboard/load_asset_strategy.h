#pragma once

// How the soundboard's metadata repositories put engine content into a playback stack:
// project by project, or all pages in one call. Each strategy is bound to one stack by the
// name the engine bridge keeps it under ("locals", "Globals", "Music", "Sounds").

#include <memory>
#include <string>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "runtime/task.h"

namespace lw {

namespace PlaybackStackNames {
inline constexpr const char* locals = "locals";
inline constexpr const char* globals = "Globals";
inline constexpr const char* music = "Music";
inline constexpr const char* sounds = "Sounds";
}  // namespace PlaybackStackNames

// The bridge's stack of that name. VyxEngineNotCreatedException without an engine; a
// std::runtime_error "<name>playbackStack == null" when the bridge has no such stack.
VyxPlaybackStackPtr requirePlaybackStack(const std::string& name);

template <class Loaded>
class ILoadAssetStrategy {
public:
    virtual ~ILoadAssetStrategy() = default;
    virtual Task<std::vector<Loaded>> load(std::vector<VyxPageLocation> locations) = 0;
};

// One project per distinct model path, in order of first appearance, each load awaited
// before the next starts.
class LoadProject : public ILoadAssetStrategy<std::shared_ptr<VyxProject>> {
public:
    explicit LoadProject(std::string stackName) : m_stackName(std::move(stackName)) {}
    Task<std::vector<std::shared_ptr<VyxProject>>> load(std::vector<VyxPageLocation> locations) override;

private:
    std::string m_stackName;
};

// Every page location in one call to the stack.
class LoadPages : public ILoadAssetStrategy<std::shared_ptr<VyxPage>> {
public:
    explicit LoadPages(std::string stackName) : m_stackName(std::move(stackName)) {}
    Task<std::vector<std::shared_ptr<VyxPage>>> load(std::vector<VyxPageLocation> locations) override;

private:
    std::string m_stackName;
};

}  // namespace lw
