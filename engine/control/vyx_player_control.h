#pragma once

// The player interface of one playback stack, as the stack control, the engine's
// user controls and the playback manager hand it out, and the listener through
// which the player reports load results and playback changes.
//
// Threads: every operation runs in its caller's thread. Listeners are called with
// the player's listener lock held: load results on the resource worker's thread,
// removals in the removing caller's thread, playback changes on the render worker's
// thread or, for a selection, inside the selecting call. A listener must not call
// back into the player, nor add or remove listeners of it, from inside a callback.

#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_uuid.h"
#include "resources/vyx_page_location.h"
#include "resources/vyx_resource_provider.h"

namespace Vyx::Cre {

class VyxBase;
class VyxPage;
class VyxPlaybackI;
class VyxProject;

class VyxPlayerControlI {
public:
    class VyxListener {
    public:
        virtual ~VyxListener() = default;
        virtual void playbackLoadProjectLoaded(bool loaded, const std::shared_ptr<VyxBase>& project) = 0;
        // The request's id first, the loader's error text second.
        virtual void playbackLoadProjectError(const std::string& projectId, const std::string& error) = 0;
        virtual void playbackLoadPagesLoaded(bool loaded, const std::vector<std::shared_ptr<VyxPage>>& pages) = 0;
        virtual void playbackLoadPagesError(const VyxFailedPages& errors) = 0;
        virtual void playbackLoadProjectPagesLoaded(bool loaded, const std::string& path,
                                                    const std::shared_ptr<VyxProject>& project) = 0;
        virtual void playbackLoadProjectPagesError(const std::string& path, const std::string& error) = 0;
        virtual void playbackChanged(const VyxPlaybackI* playback) = 0;
        // Never raised: selection changes arrive as playbackChanged.
        virtual void playbackSelectionChanged(const VyxPlaybackI* playback, bool selected) = 0;
    };

    virtual void addListener(VyxListener* listener) = 0;
    virtual void removeListener(VyxListener* listener) = 0;
    virtual ~VyxPlayerControlI() = default;

    virtual VyxAvailableProjectList getInstalledProjecIdtList() = 0;
    virtual bool loadProjectAsync(const std::string& projectId) = 0;
    virtual bool removeProject(const std::string& projectId) = 0;
    virtual bool removeProject(const VyxUuid& uuid) = 0;
    // The path of a project model document (relative to the resources directory, or
    // absolute inside it).
    virtual bool loadProjectPagesAsync(const std::string& documentPath) = 0;
    virtual std::vector<std::shared_ptr<VyxProject>> getLoadedProjects() = 0;
    virtual bool selectProject(const std::string& projectId, bool select) = 0;
    virtual bool selectProject(const VyxUuid& uuid, bool select) = 0;
    virtual bool selectProject(const VyxPlaybackI* playback, bool select) = 0;
    virtual bool loadPagesAsync(const std::vector<VyxPageLocation>& locations) = 0;
    virtual std::vector<std::shared_ptr<VyxPage>> getLoadedPages(const VyxUuid& projectUuid) = 0;
    virtual std::vector<std::shared_ptr<VyxPage>> getLoadedPages() = 0;
    virtual bool removePages(const std::vector<VyxUuid>& uuids) = 0;
    virtual bool selectPageInstant(const VyxPlaybackI* playback, bool select, int fadeMs) = 0;
    virtual bool selectPageInstant(const VyxUuid& uuid, bool select, int fadeMs) = 0;
    virtual bool selectPageInstant(const std::string& pageId, bool select, int fadeMs) = 0;
    virtual bool selectPageInstant2(const VyxPlaybackI* playback, bool fast, int fadeMs) = 0;
    virtual bool selectPageAdaptive(const VyxPlaybackI* playback, bool select, bool fast) = 0;
    virtual bool selectPageAdaptive(const VyxUuid& uuid, bool select, bool fast) = 0;
    virtual bool selectPageAdaptive(const std::string& pageId, bool select, bool fast) = 0;
    virtual bool unSelectAllPagesInstant(const VyxUuid& projectUuid, int fadeMs) = 0;
    virtual bool unSelectAllPagesInstant(const std::string& projectId, int fadeMs) = 0;
    virtual void setStackVolume(float volume, int fadeMs) = 0;
    // The new playback is owned by the player; none when the identifier is neither a
    // loaded project nor a loaded page, or the build failed.
    virtual VyxPlaybackI* createPlayback(const VyxUuid& uuid, bool store, bool hash) = 0;
    // Leaves the caller's pointer as it was.
    virtual bool destroyPlayback(VyxPlaybackI** playback) = 0;
    virtual bool selectPlayback(VyxPlaybackI* playback) = 0;
};

}  // namespace Vyx::Cre
