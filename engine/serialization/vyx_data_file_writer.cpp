/*
 * Collects the projects, pages and modules a document is to hold, in one list per kind and in the
 * order added. A single list of uuids spans the three kinds, so an object is taken once; null
 * objects are ignored.
 */
#include "serialization/vyx_data_file_writer.h"

#include <algorithm>

#include "model/vyx_model.h"

namespace Vyx::Cre {

// Never destroyed: a worker may still be writing when the process exits, and must
// not find the context gone.
VyxDataFileWriter::Context* GetWriterContext() {
    static auto* context = new VyxDataFileWriter::Context;
    return context;
}

// Searches linearly, so the cost of each addition grows with the number of objects already added.
bool VyxDataFileWriter::isAdded(const VyxUuid& uuid) const {
    return std::find(m_addedUuids.begin(), m_addedUuids.end(), uuid) != m_addedUuids.end();
}

void VyxDataFileWriter::addProject(const std::shared_ptr<VyxProject>& project) {
    if (!project || isAdded(project->getUuid())) return;
    m_projects.push_back(project);
    m_addedUuids.push_back(project->getUuid());
}

void VyxDataFileWriter::addPage(const std::shared_ptr<VyxPage>& page) {
    if (!page || isAdded(page->getUuid())) return;
    m_pages.push_back(page);
    m_addedUuids.push_back(page->getUuid());
}

void VyxDataFileWriter::addModule(const std::shared_ptr<VyxModule>& module) {
    if (!module || isAdded(module->getUuid())) return;
    m_modules.push_back(module);
    m_addedUuids.push_back(module->getUuid());
}

void VyxDataFileWriter::addPages(const std::vector<std::shared_ptr<VyxPage>>& pages) {
    for (const auto& page : pages) addPage(page);
}

void VyxDataFileWriter::addModules(const std::vector<std::shared_ptr<VyxModule>>& modules) {
    for (const auto& module : modules) addModule(module);
}

void VyxDataFileWriter::defineCrossFileReference(const VyxBasePtr& object, const std::string& file) {
    if (!object) return;
    // Marking the same object again replaces the file named before, because the map holds one
    // entry per object.
    m_crossFileReferences[object] = file;
}

}  // namespace Vyx::Cre
