#pragma once

// Content keys of cached clips: clips whose hashes are equal share one decoded copy.

#include <cstdint>
#include <string>

namespace Vyx::Cre {

class VyxAudioHash {
public:
    virtual ~VyxAudioHash() = default;
    virtual uint64_t getHash() const = 0;
    virtual bool hasHash() const = 0;
    virtual std::string toString() const = 0;
};

// Content that is never shared.
class VyxAudioHashDisabled : public VyxAudioHash {
public:
    explicit VyxAudioHashDisabled(const std::string& info = std::string()) : m_info(info) {}
    uint64_t getHash() const override { return ~uint64_t{0}; }
    bool hasHash() const override { return false; }
    std::string toString() const override;

private:
    std::string m_info;
};

// A clip in a bank file, known by the file, its byte offset and length.
class VyxAudioHashBankFile : public VyxAudioHash {
public:
    VyxAudioHashBankFile(const std::string& path, uint64_t offset, uint64_t length);
    uint64_t getHash() const override { return m_hash; }
    bool hasHash() const override { return true; }
    std::string toString() const override;

private:
    uint64_t m_hash;
    std::string m_path;
    uint64_t m_offset;
    uint64_t m_length;
};

}  // namespace Vyx::Cre
