#pragma once

// Reading and writing audio bank files: an IFF-85 FORM of type "VYXB" with a header
// chunk, one index chunk per clip and the clips' audio bytes. The engine reads only
// the index; clips are streamed later through a window on the file.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Vyx::Cre {

class VyxBankFileIndex {
public:
    struct Entry {
        uint32_t offset = 0;
        uint32_t length = 0;
        uint32_t channels = 0;
        uint32_t sampleRate = 0;
        uint32_t samplesCount = 0;
    };

    std::map<std::string, Entry> entries;
};

class VyxBankFileReader {
public:
    virtual ~VyxBankFileReader() = default;

    // False when the file cannot be opened (the index is then left as it was) or its
    // index cannot be read.
    bool read(const std::string& path);
    const VyxBankFileIndex& GetBankFileIndex() const { return m_index; }

protected:
    virtual bool readIndices(FILE* file, VyxBankFileIndex& index) const = 0;

private:
    VyxBankFileIndex m_index;
};

class VyxBankFileReaderIff : public VyxBankFileReader {
protected:
    bool readIndices(FILE* file, VyxBankFileIndex& index) const override;
};

class VyxBankFileWriter {
public:
    struct BankFileEntry {
        std::string name;
        const char* data = nullptr;  // not owned: kept alive by the caller until write()
        uint32_t length = 0;
        uint32_t channels = 0;
        uint32_t sampleRate = 0;
        uint32_t samplesCount = 0;
    };

    virtual ~VyxBankFileWriter() = default;

    void addAudioContent(const std::string& name, const char* data, unsigned length, unsigned channels,
                         unsigned sampleRate, unsigned samplesCount);
    bool write(const std::string& path) const;

protected:
    virtual bool writeEntries(FILE* file, const std::vector<BankFileEntry>& entries) const = 0;

private:
    std::vector<BankFileEntry> m_entries;
};

class VyxBankFileWriterIff : public VyxBankFileWriter {
protected:
    bool writeEntries(FILE* file, const std::vector<BankFileEntry>& entries) const override;
};

}  // namespace Vyx::Cre
