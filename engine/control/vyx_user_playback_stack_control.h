#pragma once

// One playback stack as its client sees it: the object behind a stack handle of the
// programming interface. It forwards every stack operation to the stack's player,
// turns the engine's model objects into model ids, applies layer volumes before page
// selections, traces each operation and reports the slow ones.
//
// Threads: control threads only, one at a time per stack; the player's and the
// parameter control's locks guard what they own. Playbacks passed in are looked up
// in the stack's own playback tree before they are touched, so a playback of another
// stack, or one already destroyed, is treated as missing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/vyx_user_controls.h"
#include "foundation/vyx_uuid.h"
#include "model/vyx_base.h"

namespace Vyx::Cre {

class VyxPlaybackI;
class VyxPlayerControlI;
class VyxUserCallbacksI;

// A project or page as the stack lists it.
struct VyxUserModelId {
    std::string id;
    // The ids from the project down to the object, joined by "."; empty for the root.
    std::string path;
    VyxUuid identifier;
};

class VyxUserPlaybackStackControlI {
public:
    struct VyxUserPageLocation {
        std::string path;
        VyxUuid identifier;
    };

    struct VyxUserParameterData {
        // Not read by setParameters.
        uint8_t reserved[16] = {};
        std::string path;
        float value = 0.0f;
    };

    virtual ~VyxUserPlaybackStackControlI() = default;
    virtual std::vector<VyxUserModelId> getInstalledProjects(const std::string& unused) = 0;
    virtual bool loadProject(const std::string& projectId, const std::string& subFolder) = 0;
    virtual bool loadProjectByPath(const std::string& path) = 0;
    virtual std::vector<VyxUserModelId> getLoadedProjects() = 0;
    virtual bool removeProject(const std::string& projectId) = 0;
    virtual bool removeProject(const VyxUuid& uuid) = 0;
    virtual bool loadPages(const std::vector<VyxUserPageLocation>& locations) = 0;
    virtual bool removePages(const std::vector<VyxUuid>& uuids) = 0;
    virtual std::vector<VyxUserModelId> getLoadedPages() = 0;
    virtual std::vector<VyxUserModelId> getLoadedPages(const VyxUuid& projectUuid) = 0;
    virtual void setStackVolume(float volume, uint32_t fadeMs) = 0;
    virtual VyxUserChannelStripI* getChannelStrip() = 0;
    virtual VyxUserCallbacksI* getCallbackRegister() = 0;
    virtual VyxUserParametersI* getParameters() = 0;
    virtual VyxPlaybackI* createPlayback(const VyxUuid& uuid, bool store, bool hash) = 0;
    virtual bool destroyPlayback(VyxPlaybackI** playback) = 0;
    virtual bool selectProject(const VyxPlaybackI* playback, bool select) = 0;
    virtual bool selectPageAdaptive(const VyxPlaybackI* playback, bool select, bool fast,
                                    const std::vector<float>& layerVolumes) = 0;
    virtual bool selectPageInstant(const VyxPlaybackI* playback, bool select, uint32_t fadeMs,
                                   const std::vector<float>& layerVolumes) = 0;
    virtual bool selectPageInstant2(const VyxPlaybackI* playback, bool fastStart, uint32_t fadeOutMs,
                                    const std::vector<float>& layerVolumes) = 0;
    virtual bool selectPlayback(VyxPlaybackI* playback) = 0;
};

class VyxUserPlaybackStackControl : public VyxUserPlaybackStackControlI {
public:
    // root: the player's root playback, below which every playback of the stack
    // hangs; none when the player has no tree.
    VyxUserPlaybackStackControl(VyxPlayerControlI* player, VyxPlaybackI* root, VyxUserCallbacksI* callbacks,
                                VyxParameterControlI* parameterManager);
    ~VyxUserPlaybackStackControl() override;

    VyxUserPlaybackStackControl(const VyxUserPlaybackStackControl&) = delete;
    VyxUserPlaybackStackControl& operator=(const VyxUserPlaybackStackControl&) = delete;

    std::vector<VyxUserModelId> getInstalledProjects(const std::string& unused) override;
    bool loadProject(const std::string& projectId, const std::string& subFolder) override;
    bool loadProjectByPath(const std::string& path) override;
    std::vector<VyxUserModelId> getLoadedProjects() override;
    bool removeProject(const std::string& projectId) override;
    bool removeProject(const VyxUuid& uuid) override;
    bool loadPages(const std::vector<VyxUserPageLocation>& locations) override;
    bool removePages(const std::vector<VyxUuid>& uuids) override;
    std::vector<VyxUserModelId> getLoadedPages() override;
    std::vector<VyxUserModelId> getLoadedPages(const VyxUuid& projectUuid) override;
    void setStackVolume(float volume, uint32_t fadeMs) override;
    VyxUserChannelStripI* getChannelStrip() override { return &m_channelStrip; }
    VyxUserCallbacksI* getCallbackRegister() override { return m_callbacks; }
    VyxUserParametersI* getParameters() override { return &m_parameterControl; }
    VyxPlaybackI* createPlayback(const VyxUuid& uuid, bool store, bool hash) override;
    bool destroyPlayback(VyxPlaybackI** playback) override;
    bool selectProject(const VyxPlaybackI* playback, bool select) override;
    bool selectPageAdaptive(const VyxPlaybackI* playback, bool select, bool fast,
                            const std::vector<float>& layerVolumes) override;
    bool selectPageInstant(const VyxPlaybackI* playback, bool select, uint32_t fadeMs,
                           const std::vector<float>& layerVolumes) override;
    bool selectPageInstant2(const VyxPlaybackI* playback, bool fastStart, uint32_t fadeOutMs,
                            const std::vector<float>& layerVolumes) override;
    bool selectPlayback(VyxPlaybackI* playback) override;

    void setParameters(const std::vector<VyxUserParameterData>& parameters);
    static VyxUserModelId convertToModelId(const std::shared_ptr<VyxBase>& model);

    // The playback among this stack's playbacks, none for any other pointer. Never
    // reads through the pointer it is given.
    VyxPlaybackI* findPlayback(const VyxPlaybackI* playback) const;

private:
    // Layer i of the playback to volume i at once; negative entries leave their layer.
    static void applyLayerVolumes(VyxPlaybackI* playback, const std::vector<float>& layerVolumes);

    VyxPlayerControlI* m_player;
    VyxPlaybackI* m_root;
    VyxUserCallbacksI* m_callbacks;
    VyxUserChannelStrip m_channelStrip;
    VyxUserParameterControl m_parameterControl;
};

}  // namespace Vyx::Cre
