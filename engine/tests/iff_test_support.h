#pragma once

// Helpers for tests of the IFF layer and the bank file format: error texts routed into
// memory, and byte buffers turned into seekable FILE handles.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "serialization/vyx_iff.h"

namespace Vyx::Cre::testing {

// Collects everything the layer reports while it lives; restores the previous sink.
class IffErrorCapture {
public:
    IffErrorCapture() : m_previous(IFF_errorCallback) {
        s_text.clear();
        IFF_errorCallback = &IffErrorCapture::collect;
    }
    ~IffErrorCapture() { IFF_errorCallback = m_previous; }

    const std::string& text() const { return s_text; }
    void clear() { s_text.clear(); }

private:
    static void collect(const char* format, va_list ap) {
        va_list copy;
        va_copy(copy, ap);
        const int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (length <= 0) return;
        std::string piece(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(piece.data(), piece.size(), format, ap);
        piece.resize(static_cast<size_t>(length));
        s_text += piece;
    }

    void (*m_previous)(const char*, va_list);
    static inline std::string s_text;
};

// A temporary file holding the bytes, positioned at its start; closed by the owner.
class MemoryFile {
public:
    explicit MemoryFile(const std::vector<uint8_t>& bytes) : m_file(std::tmpfile()) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        std::rewind(m_file);
    }
    MemoryFile() : m_file(std::tmpfile()) {}
    ~MemoryFile() { std::fclose(m_file); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    FILE* get() const { return m_file; }

    // Everything written so far.
    std::vector<uint8_t> contents() const {
        std::fflush(m_file);
        std::vector<uint8_t> bytes;
        std::rewind(m_file);
        int c;
        while ((c = std::fgetc(m_file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        return bytes;
    }

private:
    FILE* m_file;
};

inline std::vector<uint8_t> bytesOf(std::initializer_list<std::string> parts) {
    std::vector<uint8_t> bytes;
    for (const std::string& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

inline std::string be32(uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
}

}  // namespace Vyx::Cre::testing
