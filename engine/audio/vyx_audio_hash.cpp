/*
 * Builds the 64-bit key of a bank clip once, at construction, and gives both kinds of hash a
 * readable text.
 */
#include "audio/vyx_audio_hash.h"

#include <functional>
#include <sstream>

namespace Vyx::Cre {

std::string VyxAudioHashDisabled::toString() const {
    if (m_info.empty()) return "No info: hash disabled";
    return "{Hash:" + m_info + ", hash disabled";
}

// Offset 100 and length 10 give 400 ^ 80 = 448 before the path is mixed in. std::hash may differ
// between program runs, so the key holds only within one.
VyxAudioHashBankFile::VyxAudioHashBankFile(const std::string& path, uint64_t offset, uint64_t length)
    : m_hash((offset << 2) ^ (length << 3) ^ static_cast<uint64_t>(std::hash<std::string>{}(path))),
      m_path(path),
      m_offset(offset),
      m_length(length) {}

std::string VyxAudioHashBankFile::toString() const {
    std::ostringstream stream;
    stream << "{VyxAudioHashBankFile "
           << " file:" << m_path << " ,offset:" << m_offset << " ,length:" << m_length << " hash:" << m_hash << "}";
    return stream.str();
}

}  // namespace Vyx::Cre
