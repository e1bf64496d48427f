#include "presets/document_preset_data_data_provider.h"

namespace lw {

DocumentPresetDataDataProvider::DocumentPresetDataDataProvider(std::shared_ptr<IUserPresetFileManager> fileManager)
    : m_fileManager(std::move(fileManager)) {}

std::string DocumentPresetDataDataProvider::fileName(const std::string& id) {
    return id + PresetDocument::fileExtension;
}

Task<void> DocumentPresetDataDataProvider::create(std::string id, PresetData data) {
    co_await m_fileManager->writeFile(fileName(id), PresetDocument::write(data));
}

Task<void> DocumentPresetDataDataProvider::update(std::string id, PresetData data) {
    const std::string name = fileName(id);
    if (co_await m_fileManager->existsFile(name)) {
        co_await m_fileManager->writeFile(name, PresetDocument::write(data));
    }
}

Task<void> DocumentPresetDataDataProvider::remove(std::string id) {
    const std::string name = fileName(id);
    if (co_await m_fileManager->existsFile(name)) {
        co_await m_fileManager->deleteFile(name);
    }
}

}  // namespace lw
