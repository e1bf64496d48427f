#pragma once

// Background decoding for cached clips. The pool keeps one content storage per content
// hash (clips of the same bank entry share it) and a reader job per storage that
// decodes it chunk by chunk on the pool's two low-priority threads.
//
// Threads: getOrCreateStorage()/removeStorage() run on control threads (clip creation
// and destruction). m_lock guards the map only; it is never held together with a
// storage's lock, and jobs are removed from the thread pool after it is released.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/vyx_audio_hash.h"
#include "audio/vyx_content_storage.h"
#include "audio/vyx_source_reader.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_thread_pool.h"

namespace Vyx::Cre {

class VyxReaderJob : public VyxThreadPoolJob {
public:
    VyxReaderJob(const std::string& name, VyxContentStorage* storage) : VyxThreadPoolJob(name), m_storage(storage) {}

    // Decodes one chunk and asks to run again until the storage is complete.
    int32_t runJob() override;

private:
    VyxContentStorage* m_storage;
};

class VyxReaderPool {
public:
    static constexpr int32_t kRemoveTimeoutMs = 4000;

    VyxReaderPool();
    ~VyxReaderPool();

    VyxReaderPool(const VyxReaderPool&) = delete;
    VyxReaderPool& operator=(const VyxReaderPool&) = delete;

    // The storage for the content: a shared one when the hash is known, else a new one.
    std::shared_ptr<VyxContentStorage> getOrCreateStorage(std::unique_ptr<VyxSourceReader> reader,
                                                          std::unique_ptr<VyxAudioHash> hash);
    // One user of the storage is gone; the last one takes its entry and job with it.
    void removeStorage(const std::shared_ptr<VyxContentStorage>& storage);

    // For inspection: entries held, and the users of the entry that holds a storage (0: none).
    size_t getEntryCount() const;
    int32_t getReferenceCount(const std::shared_ptr<VyxContentStorage>& storage) const;

private:
    struct Entry {
        std::shared_ptr<VyxContentStorage> storage;
        std::unique_ptr<VyxReaderJob> job;
        std::atomic<int32_t> referenceCount{1};
    };
    using EntryMap = std::multimap<uint64_t, std::unique_ptr<Entry>>;

    EntryMap::iterator findEntryLocked(const std::shared_ptr<VyxContentStorage>& storage);
    EntryMap::const_iterator findEntryLocked(const std::shared_ptr<VyxContentStorage>& storage) const;
    void releaseEntry(std::unique_ptr<Entry> entry);

    int32_t m_removeTimeoutMs = kRemoveTimeoutMs;
    VyxThreadPool m_threadPool;
    VyxCriticalSection m_lock;
    EntryMap m_entries;
    // Entries whose job would not stop in time; freed once the pool's threads are stopped.
    std::vector<std::unique_ptr<Entry>> m_abandoned;
};

class VyxReaderPoolSingelton {
public:
    // Creates the process's reader pool; a second call keeps the existing one.
    static void create();
    static VyxReaderPoolSingelton* instance();
    static void destroy();

    VyxReaderPool* getReaderPool() const { return m_pool.get(); }

private:
    VyxReaderPoolSingelton() : m_pool(std::make_unique<VyxReaderPool>()) {}

    std::unique_ptr<VyxReaderPool> m_pool;
    static std::atomic<VyxReaderPoolSingelton*> s_instance;
};

}  // namespace Vyx::Cre
