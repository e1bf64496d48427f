/*
 * Keeps the list of projects loaded into one named stack and works out what to add or remove when
 * the wanted pages change. Loading appends to the list, and the page list is read afresh from the
 * projects each time. Only reloadPages records page locations, so its comparison does not see what
 * loadPages brought in.
 */
#include "soundboard/stack_project_set.h"

#include <algorithm>

#include "bridge/vyx_engine.h"
#include "soundboard/load_asset_strategy.h"

namespace lw {

namespace {

bool holdsUuid(const std::vector<VyxPageLocation>& list, const VyxUuid& uuid) {
    return std::any_of(list.begin(), list.end(), [&](const VyxPageLocation& l) { return l.uuid == uuid; });
}

}  // namespace

Task<std::vector<std::shared_ptr<VyxPage>>> StackProjectSet::loadPages(std::vector<VyxPageLocation> locations) {
    LoadProject loader(m_stackName);
    std::vector<std::shared_ptr<VyxProject>> projects = co_await loader.load(std::move(locations));
    m_projects.insert(m_projects.end(), projects.begin(), projects.end());
    co_return loadedPages();
}

std::vector<std::shared_ptr<VyxPage>> StackProjectSet::loadedPages() const {
    std::vector<std::shared_ptr<VyxPage>> pages;
    for (const std::shared_ptr<VyxProject>& project : m_projects) {
        // A project that reports no loaded pages adds nothing.
        if (auto loaded = project->getLoadedPages()) {
            pages.insert(pages.end(), loaded->begin(), loaded->end());
        }
    }
    return pages;
}

// Compares by uuid. With A and B recorded and B and C requested, A is gone and C is fresh; B is in
// neither list. Removal runs before loading.
Task<bool> StackProjectSet::reloadPages(std::vector<VyxPageLocation> requested) {
    if (!VyxEngine::instance().playbackStackFactory.get(m_stackName)) {
        co_return false;
    }
    std::vector<VyxPageLocation> fresh;
    for (const VyxPageLocation& location : requested) {
        if (!holdsUuid(m_pageLocations, location.uuid)) {
            fresh.push_back(location);
        }
    }
    std::vector<VyxPageLocation> gone;
    for (const VyxPageLocation& location : m_pageLocations) {
        if (!holdsUuid(requested, location.uuid)) {
            gone.push_back(location);
        }
    }
    std::vector<std::shared_ptr<VyxProject>> doomed;
    for (const std::shared_ptr<VyxProject>& project : m_projects) {
        auto pages = project->getLoadedPages();
        // A page without a uuid never matches, so it cannot by itself mark its project for
        // removal.
        if (pages && std::any_of(pages->begin(), pages->end(), [&](const std::shared_ptr<VyxPage>& page) {
                return page->uuid() && holdsUuid(gone, *page->uuid());
            })) {
            doomed.push_back(project);
        }
    }
    bool result = true;
    if (!doomed.empty()) {
        for (const std::shared_ptr<VyxProject>& project : doomed) {
            if (!co_await project->remove()) {
                result = false;
            }
        }
        // Projects whose removal failed are dropped from the list as well; the failure shows only
        // in the result.
        std::erase_if(m_projects,
                      [&](const auto& p) { return std::find(doomed.begin(), doomed.end(), p) != doomed.end(); });
        std::erase_if(m_pageLocations, [&](const VyxPageLocation& l) { return holdsUuid(gone, l.uuid); });
    }
    if (!fresh.empty()) {
        LoadProject loader(m_stackName);
        // The list is passed without a move because its locations are recorded after the load.
        std::vector<std::shared_ptr<VyxProject>> projects = co_await loader.load(fresh);
        m_projects.insert(m_projects.end(), projects.begin(), projects.end());
        m_pageLocations.insert(m_pageLocations.end(), fresh.begin(), fresh.end());
    }
    co_return result;
}

Task<bool> StackProjectSet::unloadPages() {
    bool result = true;
    if (VyxEngine::instance().playbackStackFactory.get(m_stackName)) {
        for (const std::shared_ptr<VyxProject>& project : m_projects) {
            if (!co_await project->remove()) {
                result = false;
            }
        }
    }
    // Both lists are emptied even after a failed removal, so a second call finds nothing to remove
    // and gives true.
    m_projects.clear();
    m_pageLocations.clear();
    co_return result;
}

}  // namespace lw
