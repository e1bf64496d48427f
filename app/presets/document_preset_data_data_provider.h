#pragma once

// The user presets' documents: each user preset is also kept as "<preset id>.lwpreset" in
// the user preset folder, a copy of its record rewritten after every change, from which
// the presets are installed again when the database is empty and which the preset
// manager shares. Factory presets never get one. File errors reach the caller.

#include <memory>
#include <string>
#include <vector>

#include "model/preset_data.h"
#include "presets/user_preset_file_manager.h"
#include "presets/vault_preset_data_dataprovider.h"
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

    // At start: a save that a crash or a kill cut off between the database and the
    // document's rename leaves the document behind the record and its temporary file
    // (`OwnFiles::createTemporaryFor`) beside it.
    // Every such part is removed, and every document whose preset differs from its record
    // (and the missing document of a cut-off part whose record exists) is written anew from
    // the record. Documents without a record are left alone. Gives the names written.
    Task<std::vector<std::string>> bringInLineWith(IPresetDataDataProvider& records);

    static std::string fileName(const std::string& id);

private:
    std::shared_ptr<IUserPresetFileManager> m_fileManager;
};

}  // namespace lw
