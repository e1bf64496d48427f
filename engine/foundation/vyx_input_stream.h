#pragma once

// Byte streams over files. Each stream belongs to one reader at a time and takes no
// lock. Streams never throw: a file that cannot be opened reads as empty.

#include <cstdint>
#include <string>

namespace Vyx::Cre {

// A read-only descriptor for the regular file at the path, with the file's length, or -1
// (errno tells why) when the path names no regular file; a pipe is refused without
// waiting for its writer, and a terminal never becomes the controlling one.
int openRegularFile(const std::string& path, uint64_t& length);

class VyxInputStream {
public:
    virtual ~VyxInputStream() = default;

    virtual uint64_t getPosition() const = 0;
    virtual uint64_t getTotalLength() const = 0;
    virtual void setPosition(uint64_t position) = 0;
    // Returns the number of bytes actually read; 0 at or beyond the end.
    virtual uint64_t read(void* buffer, uint64_t length) = 0;
};

// A whole file, read unchanged. A missing or empty file, and anything at the path that
// is not a regular file (a folder, a pipe, a device), is traced once and reads as a
// stream of length 0; opening never waits for a pipe's writer.
class VyxInputFileStream : public VyxInputStream {
public:
    explicit VyxInputFileStream(const std::string& path);
    ~VyxInputFileStream() override;

    VyxInputFileStream(const VyxInputFileStream&) = delete;
    VyxInputFileStream& operator=(const VyxInputFileStream&) = delete;

    uint64_t getPosition() const override { return m_position; }
    uint64_t getTotalLength() const override { return m_totalLength; }
    // Positions past the end are kept; the next read then returns 0.
    void setPosition(uint64_t position) override;
    uint64_t read(void* buffer, uint64_t length) override;

private:
    int m_descriptor = -1;
    uint64_t m_totalLength = 0;
    uint64_t m_position = 0;
};

// A read-only window of a file: the reader sees the window's bytes as a file of its
// own that starts at position 0, and reads never pass the window's end whatever the
// file holds behind it. A file that cannot be opened, and anything at the path that is
// not a regular file, still reports the window length but every read returns 0.
class VyxInputBankStream : public VyxInputStream {
public:
    VyxInputBankStream(const std::string& path, uint64_t windowLength, uint64_t windowOffset);
    ~VyxInputBankStream() override;

    VyxInputBankStream(const VyxInputBankStream&) = delete;
    VyxInputBankStream& operator=(const VyxInputBankStream&) = delete;

    uint64_t getPosition() const override { return m_position; }
    uint64_t getTotalLength() const override { return m_windowLength; }
    void setPosition(uint64_t position) override;
    uint64_t read(void* buffer, uint64_t length) override;

private:
    int m_descriptor = -1;
    uint64_t m_position = 0;
    uint64_t m_windowOffset = 0;
    uint64_t m_windowLength = 0;
};

}  // namespace Vyx::Cre
