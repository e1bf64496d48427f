/*
 * Makes heap copies of engine records and frees them again. Each copy starts as a byte copy of the
 * record, after which its text pointers are replaced by duplicates that the copy owns; a playback
 * state has no duplicated text and stays a plain byte copy. A copy must go back to the release
 * function of its own kind, because a pages address points past a header and is not the start of
 * its malloc block.
 */
#include "vyx_bridge_copies.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Vyx::Bridge {
namespace {

// Keeps the records behind it as aligned as malloc's own blocks.
struct alignas(std::max_align_t) PagesHeader {
    int32_t count;
};

// false when text was present and could not be duplicated.
bool duplicate(const char* text, char*& out) {
    // Set first, so that out can be passed to free after a failure too.
    out = nullptr;
    if (text == nullptr) return true;
    out = strdup(text);
    return out != nullptr;
}

// Valid only for an address that copyLoadPagesResults returned, as it steps back over the header
// in front of it.
PagesHeader* headerOf(_VyxApiLoadPagesResult* copy) {
    return reinterpret_cast<PagesHeader*>(reinterpret_cast<unsigned char*>(copy) - sizeof(PagesHeader));
}

}  // namespace

_VyxApiLoadProjectResult* copyLoadProjectResult(const _VyxApiLoadProjectResult& record) {
    auto* copy = static_cast<_VyxApiLoadProjectResult*>(std::malloc(sizeof(_VyxApiLoadProjectResult)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, &record, sizeof(_VyxApiLoadProjectResult));
    char* projectId = nullptr;
    char* path = nullptr;
    char* error = nullptr;
    // Evaluation stops at the first failure. Texts not reached are still null, and free ignores
    // null.
    if (!duplicate(record.projectId, projectId) || !duplicate(record.path, path) || !duplicate(record.error, error)) {
        std::free(projectId);
        std::free(path);
        std::free(error);
        std::free(copy);
        return nullptr;
    }
    copy->projectId = projectId;
    copy->path = path;
    copy->error = error;
    return copy;
}

void releaseLoadProjectResult(_VyxApiLoadProjectResult* copy) {
    if (copy == nullptr) return;
    std::free(const_cast<char*>(copy->projectId));
    std::free(const_cast<char*>(copy->path));
    std::free(const_cast<char*>(copy->error));
    std::free(copy);
}

_VyxApiLoadPagesResult* copyLoadPagesResults(const _VyxApiLoadPagesResult* records, int32_t count) {
    if (count < 0 || (records == nullptr && count > 0)) return nullptr;
    const size_t n = static_cast<size_t>(count);
    // With count 0 the block holds just the header, so an empty array still gets a non-null
    // address.
    void* block = std::malloc(sizeof(PagesHeader) + n * sizeof(_VyxApiLoadPagesResult));
    if (block == nullptr) return nullptr;
    auto* header = new (block) PagesHeader{count};
    auto* copy = reinterpret_cast<_VyxApiLoadPagesResult*>(header + 1);
    if (n > 0) std::memcpy(copy, records, n * sizeof(_VyxApiLoadPagesResult));
    for (size_t i = 0; i < n; ++i) {
        char* error = nullptr;
        if (!duplicate(records[i].error, error)) {
            // Only the entries before i own their text. From i on, the copied bytes still hold the
            // engine's pointers, which must not be freed here.
            for (size_t j = 0; j < i; ++j) std::free(const_cast<char*>(copy[j].error));
            std::free(block);
            return nullptr;
        }
        copy[i].error = error;
    }
    return copy;
}

int32_t getLoadPagesCount(const _VyxApiLoadPagesResult* copy) {
    return copy != nullptr ? headerOf(const_cast<_VyxApiLoadPagesResult*>(copy))->count : 0;
}

void releaseLoadPagesResults(_VyxApiLoadPagesResult* copy) {
    if (copy == nullptr) return;
    PagesHeader* header = headerOf(copy);
    // The texts go first, because their pointers and the count lie in the block freed next.
    for (int32_t i = 0; i < header->count; ++i) std::free(const_cast<char*>(copy[i].error));
    std::free(header);
}

_VyxApiPlaybackState* copyPlaybackState(const _VyxApiPlaybackState& record) {
    auto* copy = static_cast<_VyxApiPlaybackState*>(std::malloc(sizeof(_VyxApiPlaybackState)));
    if (copy != nullptr) std::memcpy(copy, &record, sizeof(_VyxApiPlaybackState));
    return copy;
}

void releasePlaybackState(_VyxApiPlaybackState* copy) { std::free(copy); }

}  // namespace Vyx::Bridge
