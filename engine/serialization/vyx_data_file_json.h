#pragma once

// Project model documents ("project.vyxmodel") in JSON: the reader, the writer and
// the functions that turn one object's JSON into model objects and back.
//
// Reading runs on the resource worker thread under the reading context's lock (see
// vyx_data_file_reader.h); writing holds the writer context's lock. The conversion
// functions rely on those locks and take none of their own.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/vyx_model.h"
#include "serialization/vyx_data_file_reader.h"
#include "serialization/vyx_data_file_writer.h"

namespace Vyx::Cre {

class VyxDataFileReaderJson : public VyxDataFileReader {
public:
    // A document is read whole and its tree takes several times its size again, so a
    // larger one is refused as unreadable before any of it is read.
    static constexpr uint64_t kMaxDocumentBytes = uint64_t{32} << 20;

    explicit VyxDataFileReaderJson(bool verify);
    ~VyxDataFileReaderJson() override;

    // Reads the document and every document its cross-file references name. On
    // failure the reader holds nothing; the error text is written only with statuses
    // InvalidContentBlock, UnresolvedReferences and BrokenConstraints.
    DocumentStatus read(const std::string& path, ModelRootType rootType, std::string& error) override;
    std::vector<std::shared_ptr<VyxProject>> getProjects() const override { return m_projects; }
    std::shared_ptr<VyxProject> getProject(const std::string& id) const override;
    std::shared_ptr<VyxProject> getProject(const VyxUuid& uuid) const override;
    std::vector<VyxBasePtr> getModelObjects() const override { return m_modelObjects; }
    std::vector<VyxBasePtr> getModelObjects(VyxBase::Type type) const override;
    VyxBasePtr getModelObject(const VyxUuid& uuid) const override;

    // The id and identifier of every content element of one type, without building
    // objects and without the reading context. Never throws: a document that cannot be
    // read gives an empty list.
    std::vector<std::pair<std::string, VyxUuid>> readContentIds(const std::string& path, VyxBase::Type type) const;

    // Empties this reader's results. The shared context is left to the read that
    // owns it.
    void clearAll();

    bool parse(const std::string& path, nlohmann::json& root) const;
    uint8_t processHeaderBlock(const nlohmann::json& header);
    uint8_t processContentBlock(const nlohmann::json& content, Context& context);

    const std::string& getCreatedAt() const { return m_createdAt; }
    const std::string& getCreatedBy() const { return m_createdBy; }
    int32_t getVersion() const { return m_version; }

private:
    DocumentStatus readLocked(const std::string& path, ModelRootType rootType, std::string& error, Context& context);
    void clearResults();
    std::vector<std::pair<std::string, VyxUuid>> readContentIdsOf(const std::string& path, VyxBase::Type type) const;

    std::string m_createdAt;
    std::string m_createdBy;
    int32_t m_version = 0;
    std::vector<std::shared_ptr<VyxProject>> m_projects;
    std::map<std::string, std::shared_ptr<VyxProject>> m_projectsById;
    std::map<VyxUuid, std::shared_ptr<VyxProject>> m_projectsByUuid;
    std::vector<VyxBasePtr> m_modelObjects;
    std::map<VyxUuid, VyxBasePtr> m_modelObjectsByUuid;
};

class VyxDataFileWriterJson : public VyxDataFileWriter {
public:
    // False when the file cannot be created or written.
    bool write(const std::string& path) const override;

protected:
    // The header's creation time, local time as "%FT%T%z".
    virtual std::string currentTimeText() const;
};

// Reading one object's JSON, inside a read (they use the reading context).
void from_json(const nlohmann::json& json, std::shared_ptr<VyxProject>& project);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxPage>& page);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxModule>& module);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxPattern>& pattern);
void from_json(const nlohmann::json& json, VyxChannelStrip& channelStrip);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxPlugins>& plugins);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxPlugin>& plugin);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxLayerMappings>& mappings);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxLayerMapping>& mapping);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxParameters>& parameters);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxParameter>& parameter);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxParameterDestination>& destination);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxValueConverter>& converter);
void from_json(const nlohmann::json& json, std::shared_ptr<VyxLuaScripts>& scripts);
void from_json(const nlohmann::json& json, VyxLoop& loop);
void from_json(const nlohmann::json& json, VyxUuid& uuid);
void from_json(const nlohmann::json& json, VyxParameter::VyxParameterType& type);

// Optional member read: true and a copy when json is an object holding the key.
bool tryRead(const std::string& key, const nlohmann::json& json, nlohmann::json& out);
// Optional typed read: false when absent; false with an Error trace when the member
// has the wrong JSON type.
template <typename T>
bool tryReadValue(const std::string& key, const nlohmann::json& json, T& out);

// Finds or creates the page, module or pattern that a list element or a content
// element's data names or defines.
template <typename T>
std::shared_ptr<T> resolve(std::map<std::string, std::shared_ptr<T>>& idMap,
                           std::map<VyxUuid, std::shared_ptr<T>>& uuidMap, const nlohmann::json& json, bool flag);

}  // namespace Vyx::Cre
