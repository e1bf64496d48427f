#pragma once

// The engine projects that one repository put into one playback stack, and the page
// locations its reload mode brought in: loading whole projects, reloading only what is
// new and removing only what is gone, and unloading everything. UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "runtime/task.h"

namespace lw {

class StackProjectSet {
public:
    explicit StackProjectSet(std::string stackName) : m_stackName(std::move(stackName)) {}

    // Loads the projects of the locations (one per distinct model path) and keeps them;
    // gives every page loaded so far.
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations);
    // For every kept project in order, the pages the engine reported loaded for it.
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const;
    // Removes the projects that hold a page no longer requested, loads the projects of the
    // requested pages not yet loaded. False without the stack or when a removal failed.
    Task<bool> reloadPages(std::vector<VyxPageLocation> requested);
    // Removes every kept project; true also without the stack. Forgets everything.
    Task<bool> unloadPages();

    const std::vector<std::shared_ptr<VyxProject>>& projects() const { return m_projects; }
    const std::vector<VyxPageLocation>& pageLocations() const { return m_pageLocations; }

private:
    std::string m_stackName;
    std::vector<std::shared_ptr<VyxProject>> m_projects;
    std::vector<VyxPageLocation> m_pageLocations;
};

}  // namespace lw
