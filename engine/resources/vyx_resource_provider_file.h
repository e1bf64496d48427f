#pragma once

// The installed projects on disk: every "project.vyxmodel" in an immediate sub-folder
// of the platform's resources directory, read with the JSON document reader. See
// vyx_resource_provider.h for the threading rules.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resources/vyx_resource_provider.h"
#include "serialization/vyx_data_file_reader.h"

namespace Vyx::Cre {

class VyxResourceProviderFile : public VyxResourceProvider {
public:
    const std::string& getId() const override { return m_id; }
    VyxAvailableProjectList getAvailableProjectList() override;
    std::shared_ptr<VyxProject> loadProject(const std::string& id) override;
    VyxBasePtr loadObject(const std::string& path, const VyxUuid& uuid) override;
    // The one project of a document, with its pages as children.
    VyxBasePtr loadObjects(const std::string& path) override;
    const VyxResourceProviderStatus& getLastError() const override { return m_status; }

    // Appends the path of the named file of every immediate sub-folder of the
    // resources directory, in listing order; true when at least one was found.
    bool findDataFilePaths(const char* name, std::vector<std::string>& paths);

    // The user-facing text of a document status; empty for success and unknown codes.
    static std::string toDescription(const VyxDataFileReader::DocumentStatus& status);

    // Words for a failed document check. The low byte of the code is the constraint,
    // the next byte the 1-based detail; each call appends to the text.
    static void handleDocumentContentInvalidError(uint64_t code, const std::string& objectId, std::string& text);
    static void handleContentParameterInvalidError(uint64_t detail, const std::string& objectId, std::string& text);
    static void handleContentPluginInvalidError(uint64_t detail, const std::string& objectId, std::string& text);
    static void handlePatternAudioContentInvalidError(uint64_t detail, const std::string& objectId, std::string& text);
    static void handlePatternLoopInvalidError(uint64_t detail, const std::string& objectId, std::string& text);
    static void handlePatternRegionInvalidError(uint64_t detail, const std::string& objectId, std::string& text);
    static void handlePatternAllowZoneInvalidError(uint64_t detail, const std::string& objectId, std::string& text);

private:
    void failLoad(const VyxDataFileReader::DocumentStatus& status);

    std::string m_id = "File Resource Provider";
    VyxResourceProviderStatus m_status;
};

}  // namespace Vyx::Cre
