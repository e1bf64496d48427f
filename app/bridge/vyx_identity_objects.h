#pragma once

// How the App names engine content: projects, pages, page locations, playbacks and
// their parameters. The objects live in process-wide registries per playback stack, so
// every engine report finds the same object again, and they follow their loaded and
// playing state from those reports. Everything runs on the UI thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/vyx_native_wrappers.h"
#include "bridge/vyx_uuid.h"
#include "runtime/reactive.h"
#include "runtime/task.h"

namespace lw {

class VyxPlaybackStack;
class VyxChannelStrip;
class VyxPage;
class VyxPagePlayback;
struct VyxPlaybackStackLoadProjectResult;
struct VyxPlaybackStackLoadPageResult;
struct VyxPlaybackStackPlaybackState;
using VyxPlaybackStackPtr = std::shared_ptr<VyxPlaybackStack>;

enum class VyxPlaybackState { stopped = 0, starting = 1, playing = 2, stopping = 3, undefined = 4 };

// "VyxPlaybackState." and the value's name.
std::string toString(VyxPlaybackState state);

class VyxProject : public std::enable_shared_from_this<VyxProject> {
public:
    // The project filed under the id for the stack, else a new one filed there.
    static std::shared_ptr<VyxProject> withId(const std::string& projectId, const VyxPlaybackStackPtr& stack);

    const std::string& projectId() const { return m_projectId; }
    const VyxPlaybackStackPtr& stack() const { return m_stack; }
    const std::optional<VyxUuid>& uuid() const { return m_uuid; }
    bool loaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }

    // A known UUID never changes.
    void initializeUuid(const VyxUuid& uuid);
    // Removes the project from its stack; true once the engine reports the removal.
    Task<bool> remove();
    // None while the project has no UUID.
    std::optional<std::vector<std::shared_ptr<VyxPage>>> getLoadedPages();

    std::string toString() const;

private:
    VyxProject(std::string projectId, VyxPlaybackStackPtr stack);

    std::string m_projectId;
    VyxPlaybackStackPtr m_stack;
    std::optional<VyxUuid> m_uuid;
    bool m_loaded = false;
};

class VyxPage : public std::enable_shared_from_this<VyxPage> {
public:
    // A page for the path, filed under it (replacing a page filed there before).
    static std::shared_ptr<VyxPage> fromPath(const std::string& path, const VyxPlaybackStackPtr& stack);
    // The page filed under the UUID for the stack, else a new page "_unknown.<uuid>".
    static std::shared_ptr<VyxPage> withUuid(const VyxUuid& uuid, const VyxPlaybackStackPtr& stack);
    // The page filed under the path for the stack, if any.
    static std::shared_ptr<VyxPage> findByPath(const std::string& path, const VyxPlaybackStackPtr& stack);

    const std::string& path() const { return m_path; }
    const std::string& id() const { return m_id; }
    const VyxPlaybackStackPtr& stack() const { return m_stack; }
    const std::optional<VyxUuid>& uuid() const { return m_uuid; }
    bool loaded() const { return m_loaded; }
    // Publishes the new value when it changes.
    void setLoaded(bool loaded);
    Stream<bool>& loadedStream() { return m_loadedStream; }

    // Only while the page has no UUID: sets it and files the page under it.
    void initializeUuid(const VyxUuid& uuid);
    // None for a page without UUID (a console line says so) or a handle of 0.
    std::shared_ptr<VyxPagePlayback> createPlayback();

    std::string toString() const;

private:
    VyxPage(std::string path, VyxPlaybackStackPtr stack);

    std::string m_path;
    std::string m_id;
    VyxPlaybackStackPtr m_stack;
    std::optional<VyxUuid> m_uuid;
    bool m_loaded = false;
    Stream<bool> m_loadedStream;
};

struct VyxPageLocation {
    std::string path;
    VyxUuid uuid;

    bool operator==(const VyxPageLocation&) const = default;
    std::string toString() const;
};

class VyxParameter {
public:
    VyxParameter(std::string name, std::uintptr_t handle) : m_name(std::move(name)), m_native(makeHandle(handle)) {}
    const std::string& name() const { return m_name; }
    std::uintptr_t handle() const { return m_native.handle(); }
    // The engine's answer; raises nothing.
    VyxNativeApiCallResult setValue(double value);

private:
    std::string m_name;
    VyxNativeParameter m_native;
};

// The parameter access of one stack.
class VyxParameters {
public:
    explicit VyxParameters(std::uintptr_t handle) : m_native(makeHandle(handle)) {}
    // One parameter per descriptor, in the engine's order; raises "Parameters.getParameters".
    std::vector<std::shared_ptr<VyxParameter>> getParameters(const VyxPagePlayback& playback);

private:
    VyxNativeParameters m_native;
};

class VyxPlayback : public std::enable_shared_from_this<VyxPlayback> {
public:
    // Files a valid playback under its handle; "Handle already exists." for a duplicate.
    static std::shared_ptr<VyxPlayback> create(const VyxPlaybackStackPtr& stack, std::uintptr_t handle);
    virtual ~VyxPlayback() = default;

    const VyxPlaybackStackPtr& stack() const { return m_stack; }
    std::uintptr_t handle() const { return m_handle; }
    bool valid() const { return m_valid; }
    VyxPlaybackState state() const { return m_state; }
    bool selected() const { return m_selected; }
    Stream<VyxPlaybackState>& stateStream() { return m_stateStream; }

    void trigger();
    VyxNativeApiCallResult setVolume(double volume, std::uint32_t fadeMs = 0);
    VyxNativeApiCallResult setLayerVolume(std::uint32_t layer, double volume);
    VyxChannelStrip& channelStrip();
    void destroy();
    void invalidate();

    std::string toString() const;

    // The playback registry's report handling.
    void applyReport(const VyxPlaybackStackPlaybackState& report);

protected:
    VyxPlayback(VyxPlaybackStackPtr stack, std::uintptr_t handle);
    void file();

private:
    VyxPlaybackStackPtr m_stack;
    std::uintptr_t m_handle;
    bool m_valid;
    VyxPlaybackState m_state = VyxPlaybackState::undefined;
    bool m_selected = false;
    Stream<VyxPlaybackState> m_stateStream;
};

class VyxPagePlayback : public VyxPlayback {
public:
    static std::shared_ptr<VyxPagePlayback> create(const std::shared_ptr<VyxPage>& page, std::uintptr_t handle);

    const std::shared_ptr<VyxPage>& page() const { return m_page; }
    // Fetched from the stack's parameter access on first use and kept.
    const std::vector<std::shared_ptr<VyxParameter>>& parameters();

    void selectInstant(std::uint32_t fadeMs, const std::vector<double>& layerVolumes);
    void selectAdaptive(bool fast, const std::optional<std::vector<double>>& layerVolumes = std::nullopt);
    void unSelectInstant(std::uint32_t fadeMs = 0);
    void unSelectAdaptive();
    // The fade of the last instant unselect asked for since the last instant select: the
    // fade-out that ends this playback, whoever asked for it. None while none was asked for.
    std::optional<std::uint32_t> unselectFadeMs() const { return m_unselectFadeMs; }

private:
    VyxPagePlayback(std::shared_ptr<VyxPage> page, std::uintptr_t handle);

    std::shared_ptr<VyxPage> m_page;
    std::optional<std::vector<std::shared_ptr<VyxParameter>>> m_parameters;
    std::optional<std::uint32_t> m_unselectFadeMs;
    Subscription m_pageLoaded;
};

// The process-wide registries of the identity objects, per stack.
class VyxRegistries {
public:
    static VyxRegistries& instance();
    // Tests: empties every registry and cancels their listeners.
    static void reset();
    // The engine's playbacks are gone (its stacks were destroyed): each one is invalid and
    // its state stream closed, which ends every wait for a state it will never report.
    void invalidatePlaybacks();

    // Each stack gets at most one listener per registry.
    void ensureProjectListening(const VyxPlaybackStackPtr& stack);
    void ensurePageListening(const VyxPlaybackStackPtr& stack);
    void ensurePlaybackStateListening(const VyxPlaybackStackPtr& stack);
    // The stack is going: its playbacks become invalid and its state listener ends.
    void invalidatePlaybacks(const VyxPlaybackStackPtr& stack);
    // The engine let these pages of the stack go: each known one is no longer loaded.
    void markPagesRemoved(const VyxPlaybackStackPtr& stack, const std::vector<VyxUuid>& pages);

    std::map<VyxPlaybackStackPtr, std::map<std::string, std::shared_ptr<VyxProject>>> m_projects;
    std::map<VyxPlaybackStackPtr, std::map<std::string, std::shared_ptr<VyxPage>>> m_pagesByPath;
    std::map<VyxPlaybackStackPtr, std::unordered_map<VyxUuid, std::shared_ptr<VyxPage>>> m_pagesByUuid;
    std::map<std::uintptr_t, std::shared_ptr<VyxPlayback>> m_playbacksByHandle;
    std::map<VyxPlaybackStackPtr, Subscription> m_onProjectLoadedSubscriptions;
    std::map<VyxPlaybackStackPtr, Subscription> m_onPageLoadedSubscriptions;
    std::map<VyxPlaybackStackPtr, Subscription> m_onPlaybackStateSubscriptions;

private:
    static void handleProjectReport(const VyxPlaybackStackLoadProjectResult& report);
    static void handlePageReport(const VyxPlaybackStackLoadPageResult& report);
    static void handlePlaybackState(const VyxPlaybackStackPlaybackState& report);
};

}  // namespace lw

template <>
struct std::hash<lw::VyxPageLocation> {
    std::size_t operator()(const lw::VyxPageLocation& location) const noexcept {
        return std::hash<std::string>()(location.path) * 31 + std::hash<lw::VyxUuid>()(location.uuid);
    }
};
