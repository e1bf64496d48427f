#pragma once

// Storing model objects as a project model document. The caller adds projects, pages
// and modules, may mark objects as living in another document, and writes. A writer
// object is used by one thread at a time; write() runs under the writer context's
// lock, so writes from different writers run one after another.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_uuid.h"
#include "model/vyx_base.h"

namespace Vyx::Cre {

class VyxProject;
class VyxPage;
class VyxModule;

class VyxDataFileWriter {
public:
    struct Context {
        std::map<VyxBasePtr, std::string> references;
        VyxCriticalSection lock;
    };

    virtual ~VyxDataFileWriter() = default;
    virtual bool write(const std::string& path) const = 0;

    // An object whose identifier was added before, as any kind, is not added again.
    void addProject(const std::shared_ptr<VyxProject>& project);
    void addPage(const std::shared_ptr<VyxPage>& page);
    void addModule(const std::shared_ptr<VyxModule>& module);
    void addPages(const std::vector<std::shared_ptr<VyxPage>>& pages);
    void addModules(const std::vector<std::shared_ptr<VyxModule>>& modules);
    // The object lives in the named document: it is referred to there and not
    // written here.
    void defineCrossFileReference(const VyxBasePtr& object, const std::string& file);
    void setCreatedBy(const std::string& createdBy) { m_createdBy = createdBy; }

protected:
    bool isAdded(const VyxUuid& uuid) const;

    std::vector<std::shared_ptr<VyxProject>> m_projects;
    std::vector<std::shared_ptr<VyxPage>> m_pages;
    std::vector<std::shared_ptr<VyxModule>> m_modules;
    std::vector<VyxUuid> m_addedUuids;
    std::map<VyxBasePtr, std::string> m_crossFileReferences;
    std::string m_createdBy;
};

VyxDataFileWriter::Context* GetWriterContext();

}  // namespace Vyx::Cre
