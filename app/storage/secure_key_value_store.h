#pragma once

// The operating system's secure key/value store, as PersistentStorage sees it: text
// values under text keys of one fixed service. Every operation is asynchronous; a
// failure of the platform reaches the caller as an exception.
//
// There is deliberately no plain-file implementation: values kept here must never land
// unprotected on disk, so a machine without a secure store fails loudly instead.

#include <map>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "services/lw_exceptions.h"

namespace lw {

class ISecureKeyValueStore {
public:
    virtual ~ISecureKeyValueStore() = default;

    // The stored text, or none when the key is missing.
    virtual Task<std::optional<std::string>> read(std::string key) = 0;
    // Creates or replaces the value.
    virtual Task<void> write(std::string key, std::string value) = 0;
    virtual Task<bool> containsKey(std::string key) = 0;
    // Deleting a missing key is not an error.
    virtual Task<void> remove(std::string key) = 0;
    // Every key of the service with its value, keys in ascending order.
    virtual Task<std::map<std::string, std::string>> readAll() = 0;
};

// The secure store could not be reached at all (no session bus, no Secret Service).
class SecureStoreUnavailableException : public LWException {
public:
    explicit SecureStoreUnavailableException(std::string message) : LWException(std::move(message)) {}
};

// The secure store answered an operation with an error.
class SecureStoreException : public LWException {
public:
    explicit SecureStoreException(std::string message) : LWException(std::move(message)) {}
};

}  // namespace lw
