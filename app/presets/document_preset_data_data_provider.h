#pragma once

// The user presets' documents: each user preset is also kept as "<preset id>.lwpreset" in
// the user preset folder, a copy of its record rewritten after every change, from which
// the presets are installed again when the database is empty and which the preset
// manager shares. Factory presets never get one. File errors reach the caller.

#include <memory>
#include <string>

#include "model/preset_data.h"
#include "presets/user_preset_file_manager.h"
#include "runtime/task.h"

namespace lw {

class DocumentPresetDataDataProvider {
public:
    explicit DocumentPresetDataDataProvider(std::shared_ptr<IUserPresetFileManager> fileManager);

    // Writes the document, creating the file (and its folder) when missing.
    Task<void> create(std::string id, PresetData data);
    // Rewrites the document only when it exists.
    Task<void> update(std::string id, PresetData data);
    // Deletes the document when it exists.
    Task<void> remove(std::string id);

    static std::string fileName(const std::string& id);

private:
    std::shared_ptr<IUserPresetFileManager> m_fileManager;
};

}  // namespace lw
