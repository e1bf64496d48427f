#pragma once

// The audio content of a pattern: the bank object below it names where the clip's
// compressed bytes lie and creates the reader that decodes them. No clip bytes are
// kept here; every reader streams its clip from the file through its own window.

#include <cstdint>
#include <string>

#include "model/vyx_base.h"

namespace Vyx::Cre {

class VyxSourceReader;

class VyxBank : public VyxBase {
public:
    // A new reader over the clip, owned by the caller; null when none can be made.
    virtual VyxSourceReader* createReader() const = 0;
    virtual const std::string& getBankName() const = 0;
    virtual const std::string& getClipName() const = 0;
    virtual uint64_t getOffset() const = 0;

protected:
    VyxBank() : VyxBase(Type::Bank) {}
};

// A clip inside an audio bank file.
class VyxBankFile : public VyxBank {
public:
    // An empty path stands for a bank or clip that the document named but that was not found.
    VyxBankFile(const std::string& bankFilePath, const std::string& clipName, uint64_t length, uint64_t offset);

    VyxSourceReader* createReader() const override;
    // The bank name as the document gives it: the object's id.
    const std::string& getBankName() const override { return getId(); }
    const std::string& getClipName() const override { return m_clipName; }
    uint64_t getOffset() const override { return m_offset; }

    const std::string& getBankFilePath() const { return m_bankFilePath; }
    uint64_t getLength() const { return m_length; }

private:
    std::string m_bankFilePath;
    std::string m_clipName;
    uint64_t m_length = 0;
    uint64_t m_offset = 0;
};

// A clip that is a whole Ogg Vorbis file.
class VyxBankOggFile : public VyxBank {
public:
    explicit VyxBankOggFile(const std::string& filePath);

    // Null unless the path ends in "ogg".
    VyxSourceReader* createReader() const override;
    const std::string& getBankName() const override { return m_filePath; }
    const std::string& getClipName() const override { return getId(); }
    uint64_t getOffset() const override { return 0; }

private:
    std::string m_filePath;
};

}  // namespace Vyx::Cre
