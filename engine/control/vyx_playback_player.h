#pragma once

// The heart of one playback stack: loads and removes projects and pages through its
// own model load, builds playback trees of loaded models, installs them in the
// stack's playback tree and render tree, selects them, and relays load results and
// playback changes to its listeners.
//
// Threads and locks:
// - Every VyxPlayerControlI operation runs in its caller's thread; the playback
//   lists and the root playback are changed from one control thread at a time and
//   have no lock. Install, select and listener registrations are render commands
//   run by the render control proxy under the top render's lock.
// - Load results arrive from the model load on the resource worker's thread.
// - State and selection changes arrive through the playback control base's status
//   listener with the top render's lock and the status listener's lock held (render
//   worker thread, or inside the selecting call); the player then writes the
//   playback's state record and reports under its listener lock. Order: top render
//   lock, status listener lock, listener lock. The player never holds the listener
//   lock or the status listener's lock while it issues a render command. The stack
//   volume, too, is a render command.
// - Loaded model trees hold strong parent links. The player destroys the trees it
//   removes once no playback uses them, and every tree it was told of at deinit().

#include <memory>
#include <string>
#include <vector>

#include "control/vyx_playback_builder.h"
#include "control/vyx_playback_control_base.h"
#include "control/vyx_player_control.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_tp_items.h"
#include "parameters/vyx_parameter_manager.h"
#include "render/vyx_transition.h"
#include "resources/vyx_model_load.h"

namespace Vyx::Cre {

class VyxTopRender;

class VyxPlaybackPlayer : public VyxPlayerControlI,
                          public VyxModelLoadI::VyxListener,
                          public VyxPlaybackControlI::VyxPlaybackStatusListenerI {
public:
    static constexpr const char* kRootModelId = "copper_whistle";

    VyxPlaybackPlayer(VyxTopRender& topRender, VyxResourceManager& resourceManager, bool linked);
    ~VyxPlaybackPlayer() override;

    VyxPlaybackPlayer(const VyxPlaybackPlayer&) = delete;
    VyxPlaybackPlayer& operator=(const VyxPlaybackPlayer&) = delete;

    void init();
    void deinit();

    // VyxPlayerControlI
    void addListener(VyxPlayerControlI::VyxListener* listener) override;
    void removeListener(VyxPlayerControlI::VyxListener* listener) override;
    VyxAvailableProjectList getInstalledProjecIdtList() override;
    bool loadProjectAsync(const std::string& projectId) override;
    bool removeProject(const std::string& projectId) override;
    bool removeProject(const VyxUuid& uuid) override;
    bool loadProjectPagesAsync(const std::string& documentPath) override;
    std::vector<std::shared_ptr<VyxProject>> getLoadedProjects() override;
    bool selectProject(const std::string& projectId, bool select) override;
    bool selectProject(const VyxUuid& uuid, bool select) override;
    bool selectProject(const VyxPlaybackI* playback, bool select) override;
    bool loadPagesAsync(const std::vector<VyxPageLocation>& locations) override;
    std::vector<std::shared_ptr<VyxPage>> getLoadedPages(const VyxUuid& projectUuid) override;
    std::vector<std::shared_ptr<VyxPage>> getLoadedPages() override;
    bool removePages(const std::vector<VyxUuid>& uuids) override;
    bool selectPageInstant(const VyxPlaybackI* playback, bool select, int fadeMs) override;
    bool selectPageInstant(const VyxUuid& uuid, bool select, int fadeMs) override;
    bool selectPageInstant(const std::string& pageId, bool select, int fadeMs) override;
    bool selectPageInstant2(const VyxPlaybackI* playback, bool fast, int fadeMs) override;
    bool selectPageAdaptive(const VyxPlaybackI* playback, bool select, bool fast) override;
    bool selectPageAdaptive(const VyxUuid& uuid, bool select, bool fast) override;
    bool selectPageAdaptive(const std::string& pageId, bool select, bool fast) override;
    bool unSelectAllPagesInstant(const VyxUuid& projectUuid, int fadeMs) override;
    bool unSelectAllPagesInstant(const std::string& projectId, int fadeMs) override;
    void setStackVolume(float volume, int fadeMs) override;
    VyxPlaybackI* createPlayback(const VyxUuid& uuid, bool store, bool hash) override;
    bool destroyPlayback(VyxPlaybackI** playback) override;
    bool selectPlayback(VyxPlaybackI* playback) override;

    // VyxModelLoadI::VyxListener (resource worker thread)
    void loadedProject(VyxModelLoadI* load, std::shared_ptr<VyxProject> project) override;
    void loadedProjectError(VyxModelLoadI* load, const std::string& projectId, const std::string& error) override;
    void loadedPages(VyxModelLoadI* load, const std::vector<std::shared_ptr<VyxPage>>& pages) override;
    void loadedPagesError(VyxModelLoadI* load, const VyxFailedPages& failedPages) override;
    void loadedProjectPages(VyxModelLoadI* load, const std::string& documentPath,
                            const std::shared_ptr<VyxProject>& project) override;
    void loadedProjectPagesError(VyxModelLoadI* load, const std::string& documentPath,
                                 const std::string& error) override;

    // VyxPlaybackStatusListenerI (top render's lock held)
    void notifyPlaybackState(VyxPlaybackI* playback, bool force, VyxRenderState state) override;
    void notifyPlaybackSelection(VyxPlaybackI* playback, bool selected) override;

    VyxParameterMananager& getParameterManager() { return m_parameterManager; }
    VyxModelLoad& getModelLoad() { return m_modelLoad; }
    VyxPlaybackI* getRootPlayback() const { return m_rootPlayback; }
    const VyxTPItems<VyxPlaybackI>& getProjectPlaybacks() const { return m_projectPlaybacks; }
    const VyxTPItems<VyxPlaybackI>& getPagePlaybacks() const { return m_pagePlaybacks; }
    VyxPlaybackControlBase& getPlaybackControl() { return m_playbackControl; }
    const VyxPlaybackBuilder& getBuilder() const { return m_builder; }

    VyxPlaybackI* findPlaybackInstance(VyxBase::Type type, const std::string& id);
    VyxPlaybackI* findPlaybackInstance(VyxBase::Type type, const VyxUuid& uuid);
    void installProject(VyxPlaybackI* playback, bool install);
    void installPage(VyxPlaybackI* parent, VyxPlaybackI* playback, bool install);

private:
    template <typename Fn>
    void notifyListeners(Fn&& fn);
    void report(VyxPlaybackI* playback);
    VyxPlaybackI* firstPlaybackOf(const VyxTPItems<VyxPlaybackI>& list, const std::shared_ptr<VyxBase>& model) const;
    // The playback among the pages of the project playbacks, then in the page list.
    VyxPlaybackI* findPagePlayback(const VyxPlaybackI* playback) const;
    bool removeLoadedProject(const std::shared_ptr<VyxProject>& project);
    bool selectPage(VyxPlaybackI* playback, bool select, const VyxTransition& transition);
    // An instant selection of a page already looked up (null: not found), traced with
    // the caller's fade label.
    bool selectFoundPageInstant(VyxPlaybackI* playback, bool select, int fadeMs, const char* fadeLabel);
    void registerStatus(VyxPlaybackI* playback);
    void unregisterStatus(VyxPlaybackI* playback);
    void rememberTree(const std::shared_ptr<VyxBase>& model);
    bool isUsedByPlayback(const std::shared_ptr<VyxBase>& model) const;
    void destroyRememberedTrees();

    VyxModelLoad m_modelLoad;
    VyxCriticalSection m_listenerLock;
    std::vector<VyxPlayerControlI::VyxListener*> m_listeners;
    VyxTPItems<VyxPlaybackI> m_projectPlaybacks;
    VyxTPItems<VyxPlaybackI> m_pagePlaybacks;
    VyxPlaybackI* m_rootPlayback = nullptr;
    VyxPlaybackControlBase m_playbackControl;
    VyxParameterMananager m_parameterManager;
    VyxPlaybackBuilder m_builder;
    // Roots of the loaded trees the player was told of (under m_listenerLock).
    std::vector<std::weak_ptr<VyxBase>> m_loadedTrees;
    bool m_initialised = false;
};

}  // namespace Vyx::Cre
