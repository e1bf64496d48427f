#pragma once

// The playback control layer's access to loading: turns project, project-with-pages
// and page requests into commands for the resource worker, keeps what was loaded,
// answers look-ups and tells its listeners the outcome of every load.
//
// Threads and locks:
// - Requests, queries, removals and deinit() run on the caller's thread; completed()
//   and every notification run on the thread that completes the command (the
//   resource worker, or the thread that cancels what is queued).
// - The model lock guards the pending and loaded lists; it is never held while
//   listeners are called. Order: a request adds its listener to the new command
//   before it takes the model lock, then queues under it (model lock, then worker
//   lock); completed() takes the command lock, then the model lock; notifications
//   hold the command lock, then the listener lock.
// - Listeners run with the command's lock and the listener lock held: they must not
//   add or remove listeners of this model load, nor wait for another load.

#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_listener_list.h"
#include "resources/vyx_page_location.h"
#include "resources/vyx_resource_provider.h"
#include "resources/vyx_resource_worker.h"

namespace Vyx::Cre {

class VyxPage;
class VyxProject;

class VyxModelLoadI {
public:
    class VyxListener {
    public:
        virtual void loadedProject(VyxModelLoadI* load, std::shared_ptr<VyxProject> project) = 0;
        virtual void loadedProjectError(VyxModelLoadI* load, const std::string& projectId,
                                        const std::string& error) = 0;
        virtual void loadedPages(VyxModelLoadI* load, const std::vector<std::shared_ptr<VyxPage>>& pages) = 0;
        // One entry per page the load could not deliver: its identifier and why.
        virtual void loadedPagesError(VyxModelLoadI* load, const VyxFailedPages& failedPages) = 0;
        virtual void loadedProjectPages(VyxModelLoadI* load, const std::string& documentPath,
                                        const std::shared_ptr<VyxProject>& project) = 0;
        virtual void loadedProjectPagesError(VyxModelLoadI* load, const std::string& documentPath,
                                             const std::string& error) = 0;

    protected:
        // Listeners are never owned, nor deleted, through this interface.
        ~VyxListener() = default;
    };

    virtual void addListener(VyxListener* listener) = 0;
    virtual void removeListener(VyxListener* listener) = 0;
    virtual VyxAvailableProjectList getInstalledProjectIdList() = 0;
    virtual bool loadProject(const std::string& projectId) = 0;
    virtual bool removeProject(const std::shared_ptr<VyxProject>& project) = 0;
    virtual std::vector<std::shared_ptr<VyxProject>> getLoadedProjects() = 0;
    virtual bool loadProjectPages(const std::string& documentPath) = 0;
    virtual std::shared_ptr<VyxProject> findProject(const std::string& id) = 0;
    virtual std::shared_ptr<VyxProject> findProject(const VyxUuid& uuid) = 0;
    virtual std::vector<std::shared_ptr<VyxPage>> getLoadedPages(const VyxUuid& projectUuid) = 0;
    virtual std::vector<std::shared_ptr<VyxPage>> getLoadedPages() = 0;
    virtual bool loadPages(const std::vector<VyxPageLocation>& locations) = 0;
    virtual std::shared_ptr<VyxPage> findPage(const std::string& combinedId) = 0;
    virtual std::shared_ptr<VyxPage> findPage(const VyxUuid& uuid) = 0;
    virtual ~VyxModelLoadI() = default;
};

class VyxModelLoad : public VyxModelLoadI, public VyxResourceWorker::VyxCommandI::Listener {
public:
    explicit VyxModelLoad(VyxResourceManager* resourceManager);
    // Takes itself off the commands still pending, so that none of them can reach a
    // destroyed model load; it does not wait for them (deinit() does).
    ~VyxModelLoad() override;
    VyxModelLoad(const VyxModelLoad&) = delete;
    VyxModelLoad& operator=(const VyxModelLoad&) = delete;

    void addListener(VyxListener* listener) override;
    void removeListener(VyxListener* listener) override;
    VyxAvailableProjectList getInstalledProjectIdList() override;

    // Requests return at once (always true); the outcome reaches the listeners later.
    bool loadProject(const std::string& projectId) override;
    bool loadProjectPages(const std::string& documentPath) override;
    bool loadPages(const std::vector<VyxPageLocation>& locations) override;

    std::vector<std::shared_ptr<VyxProject>> getLoadedProjects() override;
    std::shared_ptr<VyxProject> findProject(const std::string& id) override;
    std::shared_ptr<VyxProject> findProject(const VyxUuid& uuid) override;
    std::vector<std::shared_ptr<VyxPage>> getLoadedPages(const VyxUuid& projectUuid) override;
    // The pages loaded by location first, then the pages of every loaded project.
    std::vector<std::shared_ptr<VyxPage>> getLoadedPages() override;
    // The combined id is the project id, "." and the page id, or a page's own id for
    // a page loaded by location without a project.
    std::shared_ptr<VyxPage> findPage(const std::string& combinedId) override;
    std::shared_ptr<VyxPage> findPage(const VyxUuid& uuid) override;

    // Removals drop only this model load's reference; true when an entry went.
    bool removeProject(const std::shared_ptr<VyxProject>& project) override;
    virtual bool removeProject(const VyxUuid& uuid);
    virtual bool removeProject(const std::string& id);
    virtual bool removePage(const VyxUuid& uuid);
    virtual bool removePage(const std::shared_ptr<VyxPage>& page);

    void completed(const std::shared_ptr<VyxResourceWorker::VyxCommandI>& command) override;

    virtual void notifyLoadProjectCompleted(std::shared_ptr<VyxProject>& project);
    virtual void notifyLoadProjectError(const std::string& id, const std::string& error);
    virtual void notifyLoadPagesCompleted(const std::vector<std::shared_ptr<VyxPage>>& pages);
    virtual void notifyLoadPagesError(const VyxFailedPages& failedPages);
    virtual void notifyLoadProjectPagesCompleted(const std::string& path, const std::shared_ptr<VyxProject>& project);
    virtual void notifyLoadProjectPagesError(const std::string& path, const std::string& error);

    // Waits for every pending load to complete, then drops what is still loaded.
    void deinit();

private:
    VyxResourceManager* m_resourceManager;
    std::vector<std::shared_ptr<VyxResourceWorker::VyxCommandLoadProject>> m_pendingProjects;
    std::vector<std::shared_ptr<VyxResourceWorker::VyxCommandLoadPages>> m_pendingPages;
    std::vector<std::shared_ptr<VyxResourceWorker::VyxCommandLoadProjectPages>> m_pendingProjectPages;
    std::vector<std::shared_ptr<VyxProject>> m_loadedProjects;
    std::vector<std::shared_ptr<VyxPage>> m_loadedPages;
    // Commands taken off the pending lists whose listeners are still being told.
    std::vector<std::shared_ptr<VyxResourceWorker::VyxCommandI>> m_completing;
    VyxCriticalSection m_modelLock;
    VyxListenerList<VyxListener> m_listeners;
};

}  // namespace Vyx::Cre
