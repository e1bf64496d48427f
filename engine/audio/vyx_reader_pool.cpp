/*
 * Keeps decoded content in storages that clips with the same hash share, and fills them in the
 * background. getOrCreateStorage() either adds a user to an existing entry or creates an entry and
 * queues its job, which a pool thread runs chunk by chunk until the storage is complete.
 * removeStorage() takes a user away and, when the entry is no longer needed, unlinks it under
 * m_lock and stops its job outside the lock. The job holds a plain pointer to the storage, so an
 * entry must outlive any run of its job.
 */
#include "audio/vyx_reader_pool.h"

#include <sstream>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

namespace {
constexpr int kDestructorRemoveTimeoutMs = 1000;
}  // namespace

int32_t VyxReaderJob::runJob() {
    if (m_storage == nullptr || m_storage->isComplete()) return 0;
    m_storage->readNext();
    // One chunk per run keeps each run short, and the completeness check is made afresh before the
    // next chunk.
    return VyxThreadPoolJob::kRunAgain;
}

VyxReaderPool::VyxReaderPool() = default;

VyxReaderPool::~VyxReaderPool() {
    if (m_threadPool.getNumJobs() > 0) {
        VYX_STORAGEclient->traces(VyxSeverity::Error,
                                  "Content storage contains reader jobs and stored content! No nice cleanup");
        m_threadPool.removeAllJobs(true, kDestructorRemoveTimeoutMs);
    }
    // No job may still be running when the entries that own the jobs go.
    m_threadPool.stopThreads();
    // Abandoned entries can go now as well: they were kept only because their jobs might still
    // have been running.
    m_entries.clear();
    m_abandoned.clear();
}

std::shared_ptr<VyxContentStorage> VyxReaderPool::getOrCreateStorage(std::unique_ptr<VyxSourceReader> reader,
                                                                     std::unique_ptr<VyxAudioHash> hash) {
    const bool hashed = hash && hash->hasHash();
    const uint64_t key = hashed ? hash->getHash() : 0;

    if (hashed) {
        VyxScopedLock lock(m_lock);
        auto found = m_entries.lower_bound(key);
        if (found != m_entries.end() && found->first == key) {
            // The count is raised under m_lock, so removeStorage() cannot unlink the entry between
            // the lookup and this step. The reader and hash passed in are not needed and are
            // destroyed on return.
            found->second->referenceCount.fetch_add(1);
            return found->second->storage;
        }
    }

    // The name is built before hash is moved into the storage.
    const std::string jobName =
        hashed ? std::string("reader job") : (hash ? hash->toString() : std::string("reader job"));
    auto entry = std::make_unique<Entry>();
    entry->storage = std::make_shared<VyxContentStorage>(std::move(reader), std::move(hash));
    entry->job = std::make_unique<VyxReaderJob>(jobName, entry->storage.get());
    // Both pointers are taken before the entry moves into the map. They stay valid after the move,
    // because only the owning unique_ptr changes hands, not the Entry itself.
    std::shared_ptr<VyxContentStorage> storage = entry->storage;
    VyxReaderJob* job = entry->job.get();
    {
        VyxScopedLock lock(m_lock);
        // upper_bound keeps entries of one key in creation order.
        m_entries.insert(m_entries.upper_bound(key), {key, std::move(entry)});
    }
    // Not notified: an idle pool thread picks the job up on its next poll.
    m_threadPool.addJob(job, false, false);
    return storage;
}

VyxReaderPool::EntryMap::iterator VyxReaderPool::findEntryLocked(const std::shared_ptr<VyxContentStorage>& storage) {
    const VyxAudioHash* hash = storage->getHash();
    if (hash != nullptr && hash->hasHash()) {
        // Two clips created at once may have made two entries of one key: release the one
        // that holds this storage.
        auto [first, last] = m_entries.equal_range(hash->getHash());
        for (auto it = first; it != last; ++it)
            if (it->second->storage == storage) return it;
        return first != last ? first : m_entries.end();
    }
    // Content without a hash can only be recognized by its storage pointer, so the whole map is
    // searched.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->second->storage == storage) return it;
    return m_entries.end();
}

VyxReaderPool::EntryMap::const_iterator VyxReaderPool::findEntryLocked(
    const std::shared_ptr<VyxContentStorage>& storage) const {
    // The cast is sound because the search itself changes nothing in the map.
    return const_cast<VyxReaderPool*>(this)->findEntryLocked(storage);
}

void VyxReaderPool::removeStorage(const std::shared_ptr<VyxContentStorage>& storage) {
    if (!storage) return;
    const VyxAudioHash* hash = storage->getHash();
    const bool hashed = hash != nullptr && hash->hasHash();

    std::unique_ptr<Entry> removed;
    {
        VyxScopedLock lock(m_lock);
        auto found = findEntryLocked(storage);
        if (found == m_entries.end()) return;
        // fetch_sub() returns the old count: with two users 2 - 1 leaves 1 and the entry stays,
        // with one user it leaves 0 and the entry goes. Content without a hash is not shared, so
        // it skips the count and goes at once.
        if (hashed && found->second->referenceCount.fetch_sub(1) - 1 >= 1) return;
        removed = std::move(found->second);
        m_entries.erase(found);
    }
    // Waiting for the job can take as long as m_removeTimeoutMs, so it happens after m_lock is
    // released and does not hold up other clips.
    releaseEntry(std::move(removed));
}

void VyxReaderPool::releaseEntry(std::unique_ptr<Entry> entry) {
    if (m_threadPool.removeJob(entry->job.get(), true, m_removeTimeoutMs)) return;  // entry freed here

    std::ostringstream text;
    text << "Job not finished within timeout:" << m_removeTimeoutMs
         << " Delete:" << static_cast<const void*>(entry.get()) << " not possible!";
    VYX_STORAGEclient->traces(VyxSeverity::Warning, text);
    VyxScopedLock lock(m_lock);
    // The job may still be using the storage, so the entry is kept alive until the destructor has
    // stopped the threads.
    m_abandoned.push_back(std::move(entry));
}

size_t VyxReaderPool::getEntryCount() const {
    VyxScopedLock lock(m_lock);
    return m_entries.size();
}

int32_t VyxReaderPool::getReferenceCount(const std::shared_ptr<VyxContentStorage>& storage) const {
    if (!storage) return 0;
    VyxScopedLock lock(m_lock);
    auto found = findEntryLocked(storage);
    // findEntryLocked() can fall back to another entry of the same key, so the storage is compared
    // once more before its count is reported.
    return found == m_entries.end() || found->second->storage != storage ? 0 : found->second->referenceCount.load();
}

std::atomic<VyxReaderPoolSingelton*> VyxReaderPoolSingelton::s_instance{nullptr};

void VyxReaderPoolSingelton::create() {
    if (s_instance.load() != nullptr) return;
    s_instance.store(new VyxReaderPoolSingelton());
}

VyxReaderPoolSingelton* VyxReaderPoolSingelton::instance() { return s_instance.load(); }

// The pointer is cleared before the pool is deleted, so instance() already returns null while the
// destructor waits for jobs. A second call deletes null, which does nothing.
void VyxReaderPoolSingelton::destroy() { delete s_instance.exchange(nullptr); }

}  // namespace Vyx::Cre
