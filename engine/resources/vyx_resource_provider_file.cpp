/*
 * Loads projects and single objects from JSON documents and hands out just the tree that was asked
 * for. Each load takes the same path: read the document, turn a non-zero read status into the
 * provider status and a logged warning, pick the wanted object, then unlink whatever else the read
 * built. The provider status is shared by all loads and overwritten by the next one, while listing
 * projects leaves it alone. Error sentences are picked by number from fixed tables, so the order
 * of their entries is part of their meaning.
 */
#include "resources/vyx_resource_provider_file.h"

#include <unordered_set>
#include <vector>

#include "foundation/vyx_log_defines.h"
#include "model/vyx_model.h"
#include "serialization/vyx_data_file_json.h"

namespace Vyx::Cre {

namespace {

const char* const kProjectDocumentName = "project.vyxmodel";

// A project id names one sub-folder of the resources directory and comes from the
// application: anything that could name another folder is refused.
bool isSafeFolderName(const std::string& id) {
    // Empty and "." would lead to the resources directory itself, ".." to its parent. Only the
    // whole name counts: "a..b" passes.
    if (id.empty() || id == "." || id == "..") return false;
    // A slash would add path levels, as in "a/../../b". A zero character would cut the path short
    // wherever it is handled as a C string.
    return id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

// Details count from 1, so detail 2 picks texts[1]. Zero, a number past the table and a null slot
// append nothing, and the text stays as it was.
void appendDetail(const char* const* texts, size_t count, uint64_t detail, std::string& text) {
    if (detail >= 1 && detail <= count && texts[detail - 1]) text += texts[detail - 1];
}

// The null holds place 4, which has no text, so that the two destination texts keep the numbers 5
// and 6. Taking it out would shift them to 4 and 5.
const char* const kParameterTexts[] = {
    "There is at least one parameter without ID.",
    "There is at least one parameter without default value.",
    "There is at least one reference parameter without destinations.",
    nullptr,
    "There is at least one reference parameter with a destination that has no plugin path specified.",
    "There is at least one reference parameter with a destination that has no plugin parameter ID specified.",
};

const char* const kPluginTexts[] = {
    "There is at least one plugin without ID.",
    "There is at least one plugin without plugin ID.",
    "There is at least one plugin with a parameter that has no ID.",
    "There is at least one plugin with a parameter that has no value.",
};

const char* const kAudioContentTexts[] = {
    "The bank file doesn't exist or couldn't be opened.",
    "The bank file is invalid.",
    "The bank file entry doesn't exist.",
    "The bank file entry is invalid.",
};

const char* const kLoopTexts[] = {
    "The end of the loop is set before the beginning.",
    "The loop positions are set beyond the samples range.",
    "The loop is missing a 'begin' position.",
    "The loop is missing an 'end' position.",
};

const char* const kRegionTexts[] = {
    "The end of the region is set before the beginning.",
    "The region positions are set beyond the samples range.",
    "The region is missing a 'begin' position.",
    "The region is missing an 'end' position.",
    "The fade shape of the region is invalid.",
    "The fade percentage of the region is not set.",
    "The fade percentage of the region is not within the allowed range.",
    "The enumerator of the region is not within the allowed range of numbers.",
};

const char* const kAllowZoneTexts[] = {
    "The end of the region is set before the beginning.",
    "The region positions are set beyond the samples range.",
    "The region is missing a 'begin' position.",
    "The region is missing an 'end' position.",
    "The region has no length defined.",
    "The fade shape of the region is invalid.",
    "The fade percentage of the region is not set.",
    "The fade percentage of the region is not within the allowed range.",
};

template <size_t N>
void appendFrom(const char* const (&texts)[N], uint64_t detail, std::string& text) {
    appendDetail(texts, N, detail, text);
}

// Parents and children of the model tree hold each other: whatever a read built and nobody
// takes must be unlinked, or it is never released.
void releaseUnclaimed(const VyxDataFileReaderJson& reader) {
    // For reads from which nothing is handed out. Once an object is kept, releaseOutside() has to
    // be used, since this would destroy that object too.
    for (const VyxBasePtr& object : reader.getModelObjects()) object->destroy();
    for (const std::shared_ptr<VyxProject>& project : reader.getProjects()) project->destroy();
}

// Releases everything the read built outside the tree below `kept`, which is handed out: other
// projects, pages no project lists. An object two parents share (a page listed by two projects)
// stays in the kept tree: it is taken out of the released parent and linked back up to its
// parent in the kept tree.
void releaseOutside(const VyxDataFileReaderJson& reader, const VyxBasePtr& kept) {
    // A kept object and the parent from which the walk first reached it; the link is needed later
    // to repair its parent.
    struct KeptLink {
        VyxBasePtr node;
        VyxBasePtr parent;
    };
    // Example: project A lists pages P and Q, project B lists Q and R, and A is kept. The kept set
    // becomes A, P and Q, the released list B and R. Q is taken out of B and gets A as its parent
    // if it pointed to B or to nothing; then B and R are destroyed.
    std::vector<KeptLink> keptLinks;
    std::unordered_set<const VyxBase*> keptNodes{kept.get()};
    std::vector<VyxBasePtr> pending{kept};
    while (!pending.empty()) {
        const VyxBasePtr node = pending.back();
        pending.pop_back();
        for (const VyxBasePtr& child : node->getChildCollection()) {
            // An object reached a second time is skipped, so a shared child has one recorded
            // parent. The root gets no link, and its own parent is not set here.
            if (!child || !keptNodes.insert(child.get()).second) continue;
            keptLinks.push_back({child, node});
            pending.push_back(child);
        }
    }

    std::unordered_set<const VyxBase*> seen;
    std::vector<VyxBasePtr> released;
    for (const VyxBasePtr& object : reader.getModelObjects()) pending.push_back(object);
    for (const std::shared_ptr<VyxProject>& project : reader.getProjects()) pending.push_back(project);
    // The first walk left pending empty, so it is reused. Kept objects stop this walk; seen
    // filters objects that the reader lists and a parent also leads to.
    while (!pending.empty()) {
        const VyxBasePtr node = pending.back();
        pending.pop_back();
        if (!node || keptNodes.count(node.get()) || !seen.insert(node.get()).second) continue;
        released.push_back(node);
        for (const VyxBasePtr& child : node->getChildCollection()) pending.push_back(child);
    }
    if (released.empty()) return;

    // Must come before any destroy(), which would otherwise descend from a released parent into a
    // kept child. The children are gathered first so that tryRemove() doesn't alter the collection
    // being walked.
    for (const VyxBasePtr& node : released) {
        std::vector<VyxBasePtr> shared;
        for (const VyxBasePtr& child : node->getChildCollection()) {
            if (child && keptNodes.count(child.get())) shared.push_back(child);
        }
        for (const VyxBasePtr& child : shared) node->tryRemove(child);
    }
    // A kept object may still name a released parent, or none after tryRemove(). A parent inside
    // the kept tree is left alone, even if it isn't the recorded one.
    for (const KeptLink& link : keptLinks) {
        if (!keptNodes.count(link.node->getParent().get())) link.node->setParent(link.parent);
    }
    // Depth first through released objects only: nothing kept is reachable from them now.
    for (const VyxBasePtr& node : released) node->destroy();
}

}  // namespace

// Looks exactly one level down: a document lying directly in the resources directory, or two
// folders deep, isn't found. Paths are added to what the vector already holds, and the result
// tells whether this call added one.
bool VyxResourceProviderFile::findDataFilePaths(const char* name, std::vector<std::string>& paths) {
    const std::string folder = getResourceFolder();
    if (folder.empty()) return false;
    bool found = false;
    for (const VyxFilesystemEntry& directory : getDirectoryEntries(folder)) {
        if (!directory.isDirectory()) continue;
        VyxFilesystemEntry file;
        if (tryGetDirectoryEntry(directory.getPath(), name, file)) {
            paths.push_back(file.getPath());
            found = true;
        }
    }
    return found;
}

VyxAvailableProjectList VyxResourceProviderFile::getAvailableProjectList() {
    VyxAvailableProjectList projects;
    std::vector<std::string> paths;
    if (!findDataFilePaths(kProjectDocumentName, paths)) return projects;
    const VyxDataFileReaderJson reader(false);
    for (const std::string& path : paths) {
        // Ids come from the document's content, not from the folder name. loadProject() goes by
        // the folder and then checks the content, so it delivers an id only where both agree.
        const auto ids = reader.readContentIds(path, VyxBase::Type::Project);
        projects.insert(projects.end(), ids.begin(), ids.end());
    }
    return projects;
}

// Every failed read counts as ModelInvalid, a missing file too; only the text tells the causes
// apart.
void VyxResourceProviderFile::failLoad(const VyxDataFileReader::DocumentStatus& status) {
    m_status.status = VyxResourceProviderStatus::ModelInvalid;
    m_status.text = toDescription(status);
}

std::shared_ptr<VyxProject> VyxResourceProviderFile::loadProject(const std::string& id) {
    m_status.status = VyxResourceProviderStatus::Success;
    const std::string folder = getResourceFolder();

    // Begins as a failure so that a refused id, for which no read happens, takes the same error
    // branch as a bad document. That branch returns before the reader, still null then, is used.
    VyxDataFileReader::DocumentStatus status(VyxDataFileReader::DocumentStatus::ParseError);
    std::unique_ptr<VyxDataFileReaderJson> reader;
    // An id that is no plain folder name, or a missing resources directory, reads as a
    // missing document rather than reaching for a path outside the resources.
    if (!folder.empty() && isSafeFolderName(id)) {
        reader = std::make_unique<VyxDataFileReaderJson>(false);
        std::string error;
        status = reader->read(folder + "/" + id + "/" + kProjectDocumentName, VyxDataFileReader::ModelRootType::Project,
                              error);
    }
    if (status.word() != 0) {
        failLoad(status);
        VYX_RESOURCEclient->traces(VyxSeverity::Warning,
                                   "Failed to load '" + id + "' of type " + VyxBase::toString(VyxBase::Type::Project));
        VYX_RESOURCEclient->traces(VyxSeverity::Warning, m_status.text);
        return nullptr;
    }
    std::shared_ptr<VyxProject> project = reader->getProject(id);
    if (!project) {
        // A document that names another project than its folder is no project of that id.
        releaseUnclaimed(*reader);
        m_status.status = VyxResourceProviderStatus::ModelInvalid;
        m_status.text = "The document holds no project with the id '" + id + "'.";
        VYX_RESOURCEclient->traces(VyxSeverity::Warning,
                                   "Failed to load '" + id + "' of type " + VyxBase::toString(VyxBase::Type::Project));
        VYX_RESOURCEclient->traces(VyxSeverity::Warning, m_status.text);
        return nullptr;
    }
    releaseOutside(*reader, project);
    m_status.status = VyxResourceProviderStatus::Success;
    m_status.text = "Project loaded and verified!";
    return project;
}

VyxBasePtr VyxResourceProviderFile::loadObject(const std::string& path, const VyxUuid& uuid) {
    m_status.status = VyxResourceProviderStatus::Success;
    const std::string fullPath = tryBuildResourceAbsolutePath(path);
    VyxDataFileReaderJson reader(false);
    std::string error;
    const auto status = reader.read(fullPath, VyxDataFileReader::ModelRootType::Objects, error);
    if (status.word() != 0) {
        failLoad(status);
        VYX_RESOURCEclient->traces(VyxSeverity::Warning,
                                   "Failed to load object with UUID '" + uuid.toString() + "' from " + path);
        VYX_RESOURCEclient->traces(VyxSeverity::Warning, m_status.text);
        return nullptr;
    }
    m_status.status = VyxResourceProviderStatus::Success;
    m_status.text = "Model loaded and verified!";
    // A valid document without this uuid gives null while the status stays Success, so callers
    // must test the pointer, not the status. The composite goes on to its next member in that
    // case.
    VyxBasePtr object = reader.getModelObject(uuid);
    if (object) {
        // A page comes with the tree it belongs to: whoever lets it go destroys that tree's root.
        VyxBasePtr root = object;
        while (VyxBasePtr parent = root->getParent()) root = parent;
        // Must be given the root and not the object: with page P of project A, keeping P alone
        // would count A as outside and destroy it. A second project B in the same document is
        // released.
        releaseOutside(reader, root);
    } else {
        releaseUnclaimed(reader);
    }
    return object;
}

VyxBasePtr VyxResourceProviderFile::loadObjects(const std::string& path) {
    m_status.status = VyxResourceProviderStatus::Success;
    const std::string fullPath = tryBuildResourceAbsolutePath(path);
    VyxDataFileReaderJson reader(false);
    std::string error;
    const auto status = reader.read(fullPath, VyxDataFileReader::ModelRootType::Objects, error);
    if (status.word() == 0) {
        const std::vector<VyxBasePtr> projects = reader.getModelObjects(VyxBase::Type::Project);
        // Exactly one project is accepted. With none or with two there is no single object to
        // return, so everything read is released and the load fails as ModelInvalid.
        if (projects.size() == 1) {
            m_status.status = VyxResourceProviderStatus::Success;
            m_status.text = "Model loaded and verified!";
            releaseOutside(reader, projects.front());
            return projects.front();
        }
        releaseUnclaimed(reader);
        m_status.status = VyxResourceProviderStatus::ModelInvalid;
        // Removes the text an earlier load left in the shared status, which would otherwise be
        // logged below as the reason for this failure.
        m_status.text.clear();
    } else {
        failLoad(status);
    }
    VYX_RESOURCEclient->traces(VyxSeverity::Warning, "Failed to load object with locashion:" + path);
    VYX_RESOURCEclient->traces(VyxSeverity::Warning, m_status.text);
    return nullptr;
}

std::string VyxResourceProviderFile::toDescription(const VyxDataFileReader::DocumentStatus& status) {
    switch (status.status) {
        case 1: return "The JSON file couldn't be parsed because it is missing or malformed.";
        case 2: return "The document version is not supported.";
        case 3: return "The document has no header block.";
        case 4: return "The header block is invalid.";
        case 5: return "The document has no content block.";
        case 6: return "The content block is invalid.";
        case 7: return "The content block is not an array.";
        case 8: return "There are no projects defined.";
        case 9: return "References have not been resolved.";
        case 10: return "Broken Constraints.";
        // Zero and numbers outside the list give an empty text, which failLoad() stores as it is.
        default: return {};
    }
}

void VyxResourceProviderFile::handleDocumentContentInvalidError(uint64_t code, const std::string& objectId,
                                                                std::string& text) {
    // The low byte names the broken rule, the next byte the detail; higher bits are ignored. Code
    // 770 (0x0302) is rule 2 with detail 3 and appends "Project 'x' has invalid parameters: There
    // is at least one reference parameter without destinations."
    const uint64_t constraint = code & 0xff;
    const uint64_t detail = (code >> 8) & 0xff;
    const std::string quoted = "'" + objectId + "'";
    // Rules 1 to 3 concern projects, 4 to 6 pages, 7 to 9 modules and 10 to 18 patterns. A detail
    // without a text leaves just the opening with its colon.
    switch (constraint) {
        case 1: text += "Project " + quoted + " doesn't have any pages."; break;
        case 2:
            text += "Project " + quoted + " has invalid parameters: ";
            handleContentParameterInvalidError(detail, objectId, text);
            break;
        case 3:
            text += "Project " + quoted + " has invalid plugins: ";
            handleContentPluginInvalidError(detail, objectId, text);
            break;
        case 4: text += "Page " + quoted + " doesn't have any modules."; break;
        case 5:
            text += "Page " + quoted + " has invalid parameters: ";
            handleContentParameterInvalidError(detail, objectId, text);
            break;
        case 6:
            text += "Page " + quoted + " has invalid plugins: ";
            handleContentPluginInvalidError(detail, objectId, text);
            break;
        case 7: text += "Module " + quoted + " doesn't have any main patterns."; break;
        case 8:
            text += "Module " + quoted + " has invalid parameters: ";
            handleContentParameterInvalidError(detail, objectId, text);
            break;
        case 9:
            text += "Module " + quoted + " has invalid plugins: ";
            handleContentPluginInvalidError(detail, objectId, text);
            break;
        case 10: text += "Pattern " + quoted + " doesn't have audio content defined."; break;
        case 11:
            text += "Pattern " + quoted + " has invalid audio content: ";
            handlePatternAudioContentInvalidError(detail, objectId, text);
            break;
        case 12:
            text += "Pattern " + quoted + " has an invalid loop definition: ";
            handlePatternLoopInvalidError(detail, objectId, text);
            break;
        case 13:
            text += "Pattern " + quoted + " has an invalid in-region: ";
            handlePatternRegionInvalidError(detail, objectId, text);
            break;
        case 14:
            text += "Pattern " + quoted + " has an invalid out-region: ";
            handlePatternRegionInvalidError(detail, objectId, text);
            break;
        case 15:
            // The same detail reads differently per rule: code 1295 (0x050F) comes here with
            // detail 5 and reports a missing length, while 1293 (0x050D), detail 5 under rule 13,
            // reports an invalid fade shape.
            text += "Pattern " + quoted + " has an invalid allow-zone: ";
            handlePatternAllowZoneInvalidError(detail, objectId, text);
            break;
        case 16: text += "The enumerator of the pattern is not within the allowed range of numbers."; break;
        case 17:
            text += "Pattern " + quoted + " has invalid parameters: ";
            handleContentParameterInvalidError(detail, objectId, text);
            break;
        case 18:
            text += "Pattern " + quoted + " has invalid plugins: ";
            handleContentPluginInvalidError(detail, objectId, text);
            break;
        default: break;
    }
}

// The object id stays unnamed in this and the following handlers because the caller has already
// quoted it in the opening. Details 1 to 3, 5 and 6 have a text here.
void VyxResourceProviderFile::handleContentParameterInvalidError(uint64_t detail, const std::string&,
                                                                 std::string& text) {
    appendFrom(kParameterTexts, detail, text);
}

void VyxResourceProviderFile::handleContentPluginInvalidError(uint64_t detail, const std::string&, std::string& text) {
    appendFrom(kPluginTexts, detail, text);
}

void VyxResourceProviderFile::handlePatternAudioContentInvalidError(uint64_t detail, const std::string&,
                                                                    std::string& text) {
    appendFrom(kAudioContentTexts, detail, text);
}

void VyxResourceProviderFile::handlePatternLoopInvalidError(uint64_t detail, const std::string&, std::string& text) {
    appendFrom(kLoopTexts, detail, text);
}

// Serves in-regions and out-regions alike; only the opening written by the caller tells which one
// is meant.
void VyxResourceProviderFile::handlePatternRegionInvalidError(uint64_t detail, const std::string&, std::string& text) {
    appendFrom(kRegionTexts, detail, text);
}

// Shares its first four texts with the regions but needs its own table, as the numbers part from 5
// on.
void VyxResourceProviderFile::handlePatternAllowZoneInvalidError(uint64_t detail, const std::string&,
                                                                 std::string& text) {
    appendFrom(kAllowZoneTexts, detail, text);
}

}  // namespace Vyx::Cre
