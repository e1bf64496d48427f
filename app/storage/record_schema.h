#pragma once

// How a record class is laid out for the encrypted object database: its class name, whether
// it is a top-level class or lives only inside its owner, and its properties in order. The
// database layer creates and checks its tables from these; each record class builds its
// schema once and keeps it.

#include <string>
#include <vector>

namespace lw {

enum class RecordKind { topLevel, embedded };

// `link` points to a record of another top-level class; the link reads as absent once
// that record is deleted.
enum class PropertyType { text, integer, real, boolean, timestamp, embeddedObject, link };

struct RecordProperty {
    std::string name;
    PropertyType type = PropertyType::text;
    bool optional = false;
    bool list = false;
    // The record class of an embeddedObject or link property.
    std::string target = {};
    bool primaryKey = false;

    bool operator==(const RecordProperty& other) const = default;
};

struct RecordSchema {
    std::string name;
    RecordKind kind = RecordKind::embedded;
    std::vector<RecordProperty> properties;

    const RecordProperty* property(const std::string& propertyName) const {
        for (const RecordProperty& candidate : properties) {
            if (candidate.name == propertyName) {
                return &candidate;
            }
        }
        return nullptr;
    }
};

}  // namespace lw
