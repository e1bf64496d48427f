#pragma once

// Narrow facades that the engine hands its clients: the parameter control and the
// channel strip of a playback stack (their addresses are the stack's parameters and
// channel-strip handles), and the parameter, project and page controls of the
// engine's own player. They decide nothing of their own: each picks the underlying
// operation, passes its fixed arguments and answers 0, false, none or an empty list
// when its target is missing.
//
// Threads and locks: control threads only. A parameter control serialises every call
// on its own lock and takes it before the parameter manager's lock. The channel strip
// and the project and page controls take no lock; the player and node operations they
// reach keep their own rules.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "parameters/vyx_parameter_manager.h"

namespace Vyx::Cre {

class VyxPlaybackI;
class VyxPlayerControlI;

class VyxUserParametersI {
public:
    virtual ~VyxUserParametersI() = default;
    virtual VyxUserParameterList getParameters(VyxPlaybackI* node, bool recursive) = 0;
    virtual VyxUserParameterList getAllParameters() = 0;
    // The paths of every public parameter.
    virtual std::vector<std::string> getParameters() = 0;
    virtual void setParameter(const std::string& path, float value) = 0;
    virtual float getParameter(const std::string& path) = 0;
    virtual float getParameterDefault(const std::string& path) = 0;
    virtual std::vector<std::string> getExposedParameters() = 0;
    virtual void setExposedParameter(const std::string& name, float value) = 0;
    virtual void exposeParameter(const std::string& path, const std::string& name) = 0;
    virtual void unExposeParameter(const std::string& path, const std::string& name) = 0;
};

// Reaches only public parameters and the public exposure table.
class VyxUserParameterControl : public VyxUserParametersI {
public:
    explicit VyxUserParameterControl(VyxParameterControlI* manager) : m_manager(manager) {}
    // Clears the manager under the lock before the lock goes.
    ~VyxUserParameterControl() override;

    VyxUserParameterControl(const VyxUserParameterControl&) = delete;
    VyxUserParameterControl& operator=(const VyxUserParameterControl&) = delete;

    VyxUserParameterList getParameters(VyxPlaybackI* node, bool recursive) override;
    VyxUserParameterList getAllParameters() override;
    std::vector<std::string> getParameters() override;
    void setParameter(const std::string& path, float value) override;
    float getParameter(const std::string& path) override;
    float getParameterDefault(const std::string& path) override;
    std::vector<std::string> getExposedParameters() override;
    void setExposedParameter(const std::string& name, float value) override;
    // The manager takes the exposed name first and the registry path second.
    void exposeParameter(const std::string& path, const std::string& name) override;
    void unExposeParameter(const std::string& path, const std::string& name) override;

private:
    VyxCriticalSection m_lock;
    VyxParameterControlI* m_manager;
};

// The parameter control of the engine's own player; it keeps the player without
// needing it.
class VyxUserControlParameter : public VyxUserParameterControl {
public:
    VyxUserControlParameter(VyxPlayerControlI* player, VyxParameterControlI* manager)
        : VyxUserParameterControl(manager), m_player(player) {}

    VyxPlayerControlI* getPlayer() const { return m_player; }

private:
    VyxPlayerControlI* m_player;
};

class VyxUserChannelStripI {
public:
    virtual ~VyxUserChannelStripI() = default;
    virtual void setVolume(VyxPlaybackI* node, float volume, uint32_t fadeMs) = 0;
    virtual void setPan(VyxPlaybackI* node, float pan, uint32_t fadeMs) = 0;
    virtual void setWidth(VyxPlaybackI* node, float width, uint32_t fadeMs) = 0;
    virtual void setVolume(VyxPlaybackI* node, uint32_t layer, float volume, uint32_t fadeMs) = 0;
    virtual int32_t getLayerCount(VyxPlaybackI* node) = 0;
    virtual int32_t getLayerVolumeCount(VyxPlaybackI* node) = 0;
};

// Fades reach the node as their low 16 bits (70000 ms arrive as 4464 ms).
class VyxUserChannelStrip : public VyxUserChannelStripI {
public:
    void setVolume(VyxPlaybackI* node, float volume, uint32_t fadeMs) override;
    void setPan(VyxPlaybackI* node, float pan, uint32_t fadeMs) override;
    void setWidth(VyxPlaybackI* node, float width, uint32_t fadeMs) override;
    void setVolume(VyxPlaybackI* node, uint32_t layer, float volume, uint32_t fadeMs) override;
    int32_t getLayerCount(VyxPlaybackI* node) override;
    // 10 for any node, 0 for none.
    int32_t getLayerVolumeCount(VyxPlaybackI* node) override;
};

class VyxUserControlProjectI {
public:
    virtual ~VyxUserControlProjectI() = default;
    virtual std::vector<std::string> getInstalledProjects() = 0;
    virtual std::vector<std::string> getLoadedProjects() = 0;
    virtual bool loadProject(const std::string& id) = 0;
    virtual bool unLoadProject(const std::string& id) = 0;
    virtual bool selectProject(const std::string& id) = 0;
    virtual bool unSelectProject(const std::string& id) = 0;
    virtual int32_t reserved() = 0;
};

class VyxUserControlProject : public VyxUserControlProjectI {
public:
    explicit VyxUserControlProject(VyxPlayerControlI* player) : m_player(player) {}

    std::vector<std::string> getInstalledProjects() override;
    std::vector<std::string> getLoadedProjects() override;
    bool loadProject(const std::string& id) override;
    bool unLoadProject(const std::string& id) override;
    bool selectProject(const std::string& id) override;
    bool unSelectProject(const std::string& id) override;
    int32_t reserved() override { return 0; }

private:
    VyxPlayerControlI* m_player;
};

// Only 1 (fast) has a meaning; every other value is a normal adaptive transition.
enum VyxAdaptivePageTransitionType : int32_t { VyxAdaptivePageTransitionNormal = 0, VyxAdaptivePageTransitionFast = 1 };

class VyxUserControlPageI {
public:
    virtual ~VyxUserControlPageI() = default;
    // The combined ids of the loaded pages.
    virtual std::vector<std::string> getSelectablePages() = 0;
    virtual bool selectPageAdaptive(const std::string& pageId, VyxAdaptivePageTransitionType type) = 0;
    virtual bool unSelectPageAdaptive(const std::string& pageId, VyxAdaptivePageTransitionType type) = 0;
    virtual bool selectPageInstant(const std::string& pageId, int32_t fadeMs) = 0;
    virtual bool unSelectPageInstant(const std::string& pageId, int32_t fadeMs) = 0;
    virtual bool unSelectAllPages(const std::string& projectId, int32_t fadeMs) = 0;
};

class VyxUserControlPage : public VyxUserControlPageI {
public:
    explicit VyxUserControlPage(VyxPlayerControlI* player) : m_player(player) {}

    std::vector<std::string> getSelectablePages() override;
    bool selectPageAdaptive(const std::string& pageId, VyxAdaptivePageTransitionType type) override;
    bool unSelectPageAdaptive(const std::string& pageId, VyxAdaptivePageTransitionType type) override;
    bool selectPageInstant(const std::string& pageId, int32_t fadeMs) override;
    bool unSelectPageInstant(const std::string& pageId, int32_t fadeMs) override;
    bool unSelectAllPages(const std::string& projectId, int32_t fadeMs) override;

private:
    VyxPlayerControlI* m_player;
};

// The ids from the object's project down to it, joined by "."; empty for the root
// model or an object without a type.
std::string vyxCombinedId(const std::shared_ptr<VyxBase>& object);

}  // namespace Vyx::Cre
