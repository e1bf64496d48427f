/*
 * Reads JSON documents into a graph of projects, pages, modules and patterns, and lists the ids a
 * document defines without building that graph. A full read holds the lock of one shared reader
 * context, works through a queue of documents that grows as references name further files, and
 * fills objects through the from_json overloads, which call resolve for their children. That
 * context maps ids and uuids to objects, so a reference may come before its definition and both
 * end up at one object. Once the queue is done, open references, recorded errors and validation
 * decide the result. The id listing leaves the context alone: it streams the text through an event
 * handler and keeps just the matching ids.
 */
#include "serialization/vyx_data_file_json.h"

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <istream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <streambuf>

#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_input_stream.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_platform.h"
#include "foundation/vyx_scope_guard.h"
#include "foundation/vyx_thread.h"
#include "model/vyx_bank.h"

namespace Vyx::Cre {

using nlohmann::json;

namespace {

// A member of another JSON kind than the format allows. The whole document is then
// refused as malformed.
class VyxDocumentTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the reading of the current value by exception. processHeaderBlock turns it into
// InvalidHeaderBlock, tryReadValue into a plain false, and readLocked into ParseError. Being
// noreturn, it lets the conversion functions below end without a return value.
[[noreturn]] void malformed(const char* what) { throw VyxDocumentTypeError(what); }

// Lists and objects of a document nest this deep and no deeper: far beyond what the
// writer produces, far below where reading the tree could exhaust a thread's stack.
constexpr size_t kMaxNestingDepth = 512;

// A linear scan over the raw text that needs no valid JSON, so a document nested too deep
// is refused before anything recursive touches it.
bool nestingWithin(const char* text, size_t length, size_t limit) {
    // Counts open brackets of both kinds together and does not check that they pair up; the parser
    // does that later.
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that the quote in \" does not end the string and
                // brackets after it are still taken as text.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 512, the 512th open bracket passes and the 513th returns false at
            // once.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test above keeps stray closing brackets from wrapping the unsigned
            // counter, which would make the next opening bracket look wrong.
            --depth;
        }
    }
    return true;
}

// Numbers convert without undefined behaviour: integers wrap as integer conversions
// do, reals outside the target range saturate.
int32_t asInt32(const json& value) {
    // The unsigned test comes first because is_number_integer is also true for unsigned values.
    // 4294967295 wraps to -1 here.
    if (value.is_number_unsigned()) return static_cast<int32_t>(value.get<uint64_t>());
    if (value.is_number_integer()) return static_cast<int32_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isnan(d)) return 0;
        // The limits are compared before the cast, since casting a double outside the target range
        // is undefined. 3000000000.0 gives 2147483647, and 2.9 is cut to 2.
        if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
        if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(d);
    }
    malformed("number expected");
}

// A negative integer wraps, so -1 becomes 18446744073709551615, while a negative real gives 0.
uint64_t asUint64(const json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isnan(d) || d <= 0.0) return 0;
        // The literal is 2 to the power of 64. The largest uint64_t has no exact double, so the
        // bound is the first value that no longer fits.
        if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(d);
    }
    malformed("number expected");
}

// Narrowing a double beyond the float range is undefined, so such values become infinity of the
// same sign first. 1e300 reads as positive infinity.
float asFloat(const json& value) {
    if (!value.is_number()) malformed("number expected");
    const double d = value.get<double>();
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

bool asBool(const json& value) {
    if (!value.is_boolean()) malformed("boolean expected");
    return value.get<bool>();
}

std::string asString(const json& value) {
    if (!value.is_string()) malformed("string expected");
    return value.get<std::string>();
}

// Member-or-default access. A null member counts as absent, so that what the writer
// gives for a value it cannot express (a NaN) reads back as "not given".
const json* member(const json& object, const char* key) {
    // Asking for a member of something that is not an object refuses the document instead of
    // giving the default. The returned pointer points into the given object and is valid only
    // while that object lives unchanged.
    if (!object.is_object()) malformed("object expected");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// The fallback stands in for an absent or null member. A member of the wrong kind throws instead,
// as it does in the other "Or" readers below.
int32_t intOr(const json& object, const char* key, int32_t fallback) {
    const json* value = member(object, key);
    return value ? asInt32(*value) : fallback;
}

uint64_t uint64Or(const json& object, const char* key, uint64_t fallback) {
    const json* value = member(object, key);
    return value ? asUint64(*value) : fallback;
}

float floatOr(const json& object, const char* key, float fallback) {
    const json* value = member(object, key);
    return value ? asFloat(*value) : fallback;
}

bool boolOr(const json& object, const char* key, bool fallback) {
    const json* value = member(object, key);
    return value ? asBool(*value) : fallback;
}

std::string stringOr(const json& object, const char* key, const std::string& fallback = {}) {
    const json* value = member(object, key);
    return value ? asString(*value) : fallback;
}

// Lists are arrays, or objects whose member values are taken in key order.
template <typename Function>
void forEachElement(const json& list, Function&& function) {
    // A null list is an empty one; any other value that is neither array nor object refuses the
    // document.
    if (list.is_null()) return;
    if (!list.is_array() && !list.is_object()) malformed("list expected");
    for (const json& element : list) function(element);
}

// Works on a copy of the list. An absent member, or an object argument that is no JSON object,
// gives no elements and no error, because tryRead answers false for both.
template <typename Function>
void forEachMemberElement(const json& object, const char* key, Function&& function) {
    json list;
    if (tryRead(key, object, list)) forEachElement(list, function);
}

// Null when there is no current platform, so callers have to check it.
VyxFilesystemHandler* filesystemHandler() {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    return platform ? platform->getFilesystemHandler() : nullptr;
}

// Compares canonical paths part by part rather than as text, so "/data/content2" is not below
// "/data/content". Symbolic links and ".." are resolved first, and the root itself counts as
// below. When a path cannot be resolved the answer is false, which makes the callers refuse it.
bool isBelow(const std::string& root, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path canonicalRoot = fs::weakly_canonical(root, error);
    if (error) return false;
    const fs::path canonicalPath = fs::weakly_canonical(path, error);
    if (error) return false;
    auto rootPart = canonicalRoot.begin();
    for (auto part = canonicalPath.begin(); rootPart != canonicalRoot.end(); ++rootPart, ++part) {
        if (rootPart->empty()) continue;  // a trailing separator of the root
        if (part == canonicalPath.end() || *part != *rootPart) return false;
    }
    return true;
}

// Documents come from downloaded content packages: the documents, banks and scripts
// they name may lie anywhere in the content folder (other projects included), never
// elsewhere on the disk. A document read from outside the content folder is held to
// its own folder.
std::string contentRootFor(const std::string& documentPath) {
    // The result becomes the limit for the whole read: the resource folder when the first document
    // lies in it, otherwise the folder of that document.
    const std::string documentDirectory = VyxFilesystemEntry(documentPath, false).getDirectoryPath();
    VyxFilesystemHandler* handler = filesystemHandler();
    const std::string resources = handler ? handler->getResourceAbsolutePath("") : std::string();
    if (!resources.empty() && isBelow(resources, documentPath)) return resources;
    return documentDirectory;
}

// A path named by the document, relative to the document's directory; empty when it
// would leave the content folder.
std::string documentRelativePath(const std::string& name) {
    // The base directory is that of the document being read at the moment, so a name in a
    // referenced document is relative to that document and not to the one the read began with.
    const VyxDataFileReader::Context* context = GetReaderContext();
    const std::string joined = context->baseDirectory + "/" + name;
    VyxFilesystemHandler* handler = filesystemHandler();
    const std::string path = handler ? handler->resolve(joined) : joined;
    // The test runs on the resolved path, after ".." parts and links can no longer hide where it
    // leads. An empty content root switches the test off.
    if (!context->contentRoot.empty() && !isBelow(context->contentRoot, path)) {
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Error, "Path leaves the content folder, refused: " + name);
        return {};
    }
    return path;
}

// Without a filesystem handler every file counts as absent.
bool fileExists(const std::string& path) {
    VyxFilesystemHandler* handler = filesystemHandler();
    return handler && handler->fileExists(path);
}

template <typename T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Reads a settings member into its container: an absent or null member leaves the
// container as it is.
template <typename Record, typename Setter>
void readSettings(const json& data, const char* key, Setter&& set) {
    // The record starts out null and from_json creates it, so the setter gets an object of its own
    // each time.
    const json* value = member(data, key);
    if (!value) return;
    std::shared_ptr<Record> record;
    from_json(*value, record);
    set(record);
}

template <typename Object>
void readCommonSettings(const json& data, Object& object) {
    // The strip is filled from a fresh object before it is attached, so a "channelStrip" with some
    // members missing gets the defaults of from_json for those.
    if (const json* value = member(data, "channelStrip")) {
        auto strip = std::make_shared<VyxChannelStrip>();
        from_json(*value, *strip);
        object.setChannelStrip(strip);
    }
    readSettings<VyxPlugins>(data, "plugins", [&](const auto& record) { object.setPlugins(record); });
    readSettings<VyxParameters>(data, "parameters", [&](const auto& record) { object.setParameters(record); });
}

template <typename Object>
void readScripts(const json& data, Object& object) {
    readSettings<VyxLuaScripts>(data, "scripts", [&](const auto& record) {
        if (record) object.setLuaScripts(record);
    });
}

// resolve gives null for an element it ignores or rejects. Such a child is left out and the rest
// of the list is still linked.
template <typename Parent, typename Child>
void linkResolved(const std::shared_ptr<Parent>& parent, const std::shared_ptr<Child>& child) {
    if (child) add(parent, child);
}

// The match is exact and case-sensitive. Any other text gives Undefined.
VyxBase::Type typeFromText(const std::string& text) {
    if (text == "project") return VyxBase::Type::Project;
    if (text == "page") return VyxBase::Type::Page;
    if (text == "module") return VyxBase::Type::Module;
    if (text == "pattern") return VyxBase::Type::Pattern;
    return VyxBase::Type::Undefined;
}

// Without a general definition, use with a type that has no specialization below cannot yield a
// value.
template <typename T>
constexpr VyxBase::Type typeOf();
template <>
constexpr VyxBase::Type typeOf<VyxPage>() {
    return VyxBase::Type::Page;
}
template <>
constexpr VyxBase::Type typeOf<VyxModule>() {
    return VyxBase::Type::Module;
}
template <>
constexpr VyxBase::Type typeOf<VyxPattern>() {
    return VyxBase::Type::Pattern;
}

// A reference value: a text, or an array of exactly two texts (document, name).
bool readReference(const json& value, std::string& file, std::string& name) {
    if (value.is_string()) {
        // The text form names an object without a document, so file keeps what it held; the array
        // form sets both.
        name = value.get<std::string>();
        return true;
    }
    if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
        file = value[0].get<std::string>();
        name = value[1].get<std::string>();
        return true;
    }
    // A value of any other shape is no reference, and resolve then goes on to treat the element as
    // a definition.
    return false;
}

}  // namespace

// Copies the member into out. Unlike member(), it counts a null member as present, so a caller
// that accepts null has to deal with it itself.
bool tryRead(const std::string& key, const json& object, json& out) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    if (it == object.end()) return false;
    try {
        out = *it;
    } catch (...) {
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Error, "Error tryRead read key : " + key + " from json");
        return false;
    }
    return true;
}

// Turns a wrong kind into a traced false instead of an exception, for places where one bad value
// should not refuse the whole document.
template <typename T>
bool tryReadValue(const std::string& key, const json& object, T& out) {
    json value;
    if (!tryRead(key, object, value)) return false;
    try {
        if constexpr (std::is_same_v<T, std::string>) {
            out = asString(value);
        } else if constexpr (std::is_same_v<T, float>) {
            out = asFloat(value);
        } else {
            if (!value.is_object()) malformed("object expected");
            from_json(value, out);
        }
    } catch (const std::exception&) {
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Error, "Error tryReadValue key : " + key + " from json");
        return false;
    }
    return true;
}

// The template body is in this source file, so other source files can link only to the
// instantiations given here. A further value type needs its own line.
template bool tryReadValue<std::string>(const std::string&, const json&, std::string&);
template bool tryReadValue<float>(const std::string&, const json&, float&);
template bool tryReadValue<std::shared_ptr<VyxValueConverter>>(const std::string&, const json&,
                                                               std::shared_ptr<VyxValueConverter>&);

// Returns the one shared object an element stands for. An element with "ref" or "uuref" refers to
// an object; any other defines it. A first mention creates the object and registers it, and later
// mentions find it again, so parents can link to an object whose definition is still to come. Null
// means the element is ignored or collides with an earlier definition.
template <typename T>
std::shared_ptr<T> resolve(std::map<std::string, std::shared_ptr<T>>& idMap,
                           std::map<VyxUuid, std::shared_ptr<T>>& uuidMap, const json& element, bool /*flag*/) {
    if (!element.is_object()) malformed("object expected");
    VyxDataFileReader::Context& context = *GetReaderContext();

    std::string file;
    std::string id;
    VyxUuid uuid;
    json value;
    const bool idReference = tryRead("ref", element, value) && readReference(value, file, id);
    bool uuidReference = false;
    std::string uuidText;
    if (tryRead("uuref", element, value) && readReference(value, file, uuidText)) {
        uuidReference = true;
        // An empty "uuref" still makes the element a reference, but leaves the uuid to be found or
        // generated further down.
        if (!uuidText.empty()) uuid = VyxUuid::create(uuidText);
    }
    // An element giving both kinds of reference is ambiguous and is skipped without an error
    // message.
    if (idReference && uuidReference) return {};

    if (!idReference) id = stringOr(element, "id");
    // A definition needs an id; only a reference by uuid can do without one.
    if (id.empty() && !uuidReference) return {};

    bool generated = false;
    // The uuid comes from "uuref" first, then from the element's "uuid", and is generated when
    // neither gives a valid one.
    if (!uuid.isValid()) {
        uuid = VyxUuid::create(stringOr(element, "uuid"));
        if (!uuid.isValid()) {
            uuid = VyxUuid::create();
            generated = true;
        }
    }

    std::shared_ptr<T> object;
    // A uuid generated a moment ago cannot be in the map, so the lookup is skipped. The uuid takes
    // precedence over the id when both would find an object.
    if (!generated) {
        if (auto it = uuidMap.find(uuid); it != uuidMap.end()) object = it->second;
    }
    if (!object && !id.empty()) {
        if (auto it = idMap.find(id); it != idMap.end()) object = it->second;
    }
    if (!object) {
        object = std::make_shared<T>(uuid);
        // Named at once so that a reference that is never defined can be reported by
        // the id it used; a definition sets the id again.
        object->setId(id);
        if (!id.empty()) idMap[id] = object;
        // A generated uuid is not registered, since it does not stand in the document and nothing
        // there can refer to it.
        if (!generated) uuidMap[uuid] = object;
    }

    // The shared lists hold base pointers of all object types, and contains needs both of its
    // arguments to be of the same type.
    const VyxBasePtr base = object;
    if (idReference || uuidReference) {
        // A reference to an object already defined needs no further work. Otherwise the object is
        // listed once as unresolved, and its definition takes it off again.
        if (!contains(context.definedObjects, base) && !contains(context.unresolvedObjects, base)) {
            context.unresolvedObjects.push_back(base);
            if (!file.empty()) {
                const std::string path = documentRelativePath(file);
                // Each path is queued once, so two documents that refer to each other do not keep
                // the read going for ever.
                if (!contains(context.documentQueue, path)) context.documentQueue.push_back(path);
            }
        }
        return object;
    }

    // A second definition is recorded and skipped, leaving the first one untouched. Reading goes
    // on, so one read can report several collisions together.
    if (contains(context.definedObjects, base)) {
        context.errorMessages.push_back("ID collision for type '" + VyxBase::toString(typeOf<T>()) + "': The ID '" +
                                        id + "' is already in use.");
        return {};
    }
    // Marked as defined before its members are read. A reference back to the object from inside
    // its own definition is then already settled, and a nested second definition is caught as a
    // collision.
    context.definedObjects.push_back(base);
    // from_json takes the pointer by reference and could replace it; the copy keeps object on the
    // instance that is registered and returned.
    std::shared_ptr<T> target = object;
    from_json(element, target);
    // An object first met through "uuref" was created without an id. Only now, with the id from
    // its definition, can later elements find it by that id.
    idMap[object->getId()] = object;
    auto& unresolved = context.unresolvedObjects;
    unresolved.erase(std::remove(unresolved.begin(), unresolved.end(), base), unresolved.end());
    return object;
}

template std::shared_ptr<VyxPage> resolve<VyxPage>(std::map<std::string, std::shared_ptr<VyxPage>>&,
                                                   std::map<VyxUuid, std::shared_ptr<VyxPage>>&, const json&, bool);
template std::shared_ptr<VyxModule> resolve<VyxModule>(std::map<std::string, std::shared_ptr<VyxModule>>&,
                                                       std::map<VyxUuid, std::shared_ptr<VyxModule>>&, const json&,
                                                       bool);
template std::shared_ptr<VyxPattern> resolve<VyxPattern>(std::map<std::string, std::shared_ptr<VyxPattern>>&,
                                                         std::map<VyxUuid, std::shared_ptr<VyxPattern>>&, const json&,
                                                         bool);

// An empty text leaves the uuid as the caller set it, while a value that is not a string throws.
void from_json(const json& data, VyxUuid& uuid) {
    const std::string text = asString(data);
    if (!text.empty()) uuid = VyxUuid::create(text);
}

// A project is created here on each call and does not go through resolve, so no element can refer
// to one. Its uuid is generated when the document gives no valid one.
void from_json(const json& data, std::shared_ptr<VyxProject>& project) {
    VyxDataFileReader::Context& context = *GetReaderContext();
    const std::string id = stringOr(data, "id");
    VyxUuid uuid = VyxUuid::create(stringOr(data, "uuid"));
    if (!uuid.isValid()) uuid = VyxUuid::create();
    project = std::make_shared<VyxProject>(uuid);
    project->setId(id);
    // The pages are read depth first: each definition reads its modules, and those their patterns,
    // before the next page starts.
    forEachMemberElement(data, "pages", [&](const json& element) {
        linkResolved(project, resolve<VyxPage>(context.pagesById, context.pagesByUuid, element, false));
    });
    readCommonSettings(data, *project);
    readScripts(data, *project);
}

// Fills the object that resolve has created, so page must not be null. Replacing it here would cut
// off the references already linked to it.
void from_json(const json& data, std::shared_ptr<VyxPage>& page) {
    VyxDataFileReader::Context& context = *GetReaderContext();
    page->setId(stringOr(data, "id"));
    page->setPriority(intOr(data, "priority", 0));
    forEachMemberElement(data, "modules", [&](const json& element) {
        linkResolved(page, resolve<VyxModule>(context.modulesById, context.modulesByUuid, element, false));
    });
    readCommonSettings(data, *page);
    readScripts(data, *page);
}

void from_json(const json& data, std::shared_ptr<VyxModule>& module) {
    VyxDataFileReader::Context& context = *GetReaderContext();
    module->setId(stringOr(data, "id"));
    // The pattern's type follows from the list that names it, not from the pattern's own data. It
    // is therefore set after resolve, for references as well as definitions, and a pattern named
    // in two lists has it set twice, last by the later list.
    const auto readList = [&](const char* key, VyxPattern::PatternType type) {
        forEachMemberElement(data, key, [&](const json& element) {
            auto pattern = resolve<VyxPattern>(context.patternsById, context.patternsByUuid, element, false);
            if (!pattern) return;
            pattern->setPatternType(type);
            add(module, pattern);
        });
    };
    readList("introPatterns", VyxPattern::Intro);
    readList("mainPatterns", VyxPattern::Main);
    readList("outroPatterns", VyxPattern::Outro);
    // "layers" is read only if "layerPatterns" is not there at all. A null "layerPatterns" still
    // wins and gives no layers.
    readList(data.contains("layerPatterns") ? "layerPatterns" : "layers", VyxPattern::Layer);
    readSettings<VyxLayerMappings>(data, "layerMappings",
                                   [&](const auto& record) { module->setLayerMappings(record); });
    readCommonSettings(data, *module);
    readScripts(data, *module);
}

namespace {

// The bank object below a pattern; returns the clip's sample count (0 when the clip
// was not found).
uint32_t readAudioContent(const json& audio, const std::shared_ptr<VyxPattern>& pattern) {
    VyxDataFileReader::Context& context = *GetReaderContext();
    const std::string bankName = stringOr(audio, "bankName");
    const std::string clipName = stringOr(audio, "clipName");
    if (!bankName.empty() && !clipName.empty()) {
        const std::string bankPath = documentRelativePath(bankName);
        // The bank's index is kept in the context under its name, so further clips of the same
        // bank need no second read. A bank that could not be read is not kept and is tried again
        // for the next clip.
        auto index = context.bankIndexCache.find(bankName);
        if (index == context.bankIndexCache.end()) {
            VyxBankFileReaderIff reader;
            if (reader.read(bankPath)) {
                index = context.bankIndexCache.emplace(bankName, reader.GetBankFileIndex().entries).first;
            } else if (!fileExists(bankPath)) {
                // Only a bank whose file does not exist is noted as missing; one that exists but
                // cannot be read is not.
                context.missingBankFiles.push_back(bankName);
            }
        }
        if (index != context.bankIndexCache.end()) {
            if (auto entry = index->second.find(clipName); entry != index->second.end()) {
                // The constructor takes the length before the offset, the reverse of their order
                // in the bank's index chunk.
                auto bank =
                    std::make_shared<VyxBankFile>(bankPath, clipName, entry->second.length, entry->second.offset);
                bank->setId(bankName);
                add(pattern, bank);
                return entry->second.samplesCount;
            }
        }
    }
    // Reached when a name is empty, the bank cannot be read or the clip is not in it. The pattern
    // still loads, with a sample count of 0.
    auto empty = std::make_shared<VyxBankFile>(std::string(), std::string(), 0, 0);
    empty->setId(bankName);
    add(pattern, empty);
    return 0;
}

}  // namespace

// Sets each field, so nothing the caller put into loop beforehand survives. Absent positions
// become kVyxUndefinedPosition, which the pattern reader replaces with the bounds of the clip.
void from_json(const json& data, VyxLoop& loop) {
    loop.enabled = boolOr(data, "enabled", false);
    loop.begin = uint64Or(data, "begin", kVyxUndefinedPosition);
    loop.end = uint64Or(data, "end", kVyxUndefinedPosition);
    loop.xfade = intOr(data, "xfade", 0);
    loop.xoffset = intOr(data, "xoffset", 0);
}

void from_json(const json& data, std::shared_ptr<VyxPattern>& pattern) {
    pattern->setId(stringOr(data, "id"));
    // Keeps the low 8 bits: 256 becomes 0 and -1 becomes 255.
    pattern->setGroup(static_cast<uint8_t>(intOr(data, "group", 0) & 0xff));

    uint32_t samplesCount = 0;
    json audio;
    // The audio comes first because its sample count is the default end of the loop, and the loop
    // in turn supplies defaults for what follows.
    if (tryRead("audioContent", data, audio)) samplesCount = readAudioContent(audio, pattern);

    // Without a "loop" member the loop is disabled and spans the whole clip. For a clip of 48000
    // samples, a "loop" that gives just "begin": 1000 ends up as 1000 to 48000.
    VyxLoop loop(false, 0, samplesCount, 0, 0);
    if (const json* value = member(data, "loop")) from_json(*value, loop);
    if (loop.begin == kVyxUndefinedPosition) loop.begin = 0;
    if (loop.end == kVyxUndefinedPosition) loop.end = samplesCount;
    pattern->setLoop(loop);

    const auto readRegions = [&](const char* key, VyxRegions& regions) {
        // Runs after the loop has its final bounds, since sanitizeRegion gets that loop together
        // with regions whose begin or end may still be undefined.
        forEachMemberElement(data, key, [&](const json& element) {
            VyxRegion region(uint64Or(element, "begin", kVyxUndefinedPosition),
                             uint64Or(element, "end", kVyxUndefinedPosition),
                             static_cast<uint8_t>(intOr(element, "group", 0) & 0xff));
            region.fadePercentage = floatOr(element, "fadePercentage", 1.0f);
            region.fadeShape = std::clamp(floatOr(element, "fadeShape", 0.5f), 0.0f, 1.0f);
            sanitizeRegion(region, loop);
            regions.push_back(region);
        });
    };
    readRegions("inRegions", pattern->getInRegions());
    readRegions("outRegions", pattern->getOutRegions());

    forEachMemberElement(data, "allowZones", [&](const json& element) {
        // An allow zone takes missing bounds from the loop: with a loop of 1000 to 48000, a zone
        // giving only "end": 5000 becomes 1000 to 5000. A missing length stays undefined.
        VyxAllowZone zone(uint64Or(element, "begin", kVyxUndefinedPosition),
                          uint64Or(element, "end", kVyxUndefinedPosition));
        // The group goes through 8 unsigned bits into a signed field, so 255 is stored as -1 and
        // 200 as -56.
        zone.group = static_cast<int8_t>(static_cast<uint8_t>(intOr(element, "group", 0) & 0xff));
        zone.length = uint64Or(element, "length", kVyxUndefinedPosition);
        zone.fadePercentage = floatOr(element, "fadePercentage", 1.0f);
        zone.fadeShape = floatOr(element, "fadeShape", 0.5f);
        if (zone.begin == kVyxUndefinedPosition) zone.begin = loop.begin;
        if (zone.end == kVyxUndefinedPosition) zone.end = loop.end;
        pattern->getAllowZones().push_back(zone);
    });

    readCommonSettings(data, *pattern);
}

void from_json(const json& data, VyxChannelStrip& channelStrip) {
    channelStrip.volume = floatOr(data, "volume", 1.0f);
    channelStrip.pan = floatOr(data, "pan", 0.5f);
    channelStrip.width = floatOr(data, "width", 1.0f);
}

// Starts a new container each time. An empty list gives an empty container and not a null one.
void from_json(const json& data, std::shared_ptr<VyxPlugins>& plugins) {
    plugins = std::make_shared<VyxPlugins>();
    forEachElement(data, [&](const json& element) {
        std::shared_ptr<VyxPlugin> plugin;
        from_json(element, plugin);
        plugins->add(plugin);
    });
}

void from_json(const json& data, std::shared_ptr<VyxPlugin>& plugin) {
    plugin = std::make_shared<VyxPlugin>(stringOr(data, "id"), intOr(data, "pluginId", -1));
    forEachMemberElement(data, "parameters", [&](const json& element) {
        // NaN stands for "no value given", which a default of 0 could not be told apart from. A
        // missing id becomes -1.
        plugin->setDefault(intOr(element, "id", -1),
                           floatOr(element, "value", std::numeric_limits<float>::quiet_NaN()));
    });
}

void from_json(const json& data, std::shared_ptr<VyxLayerMappings>& mappings) {
    mappings = std::make_shared<VyxLayerMappings>();
    forEachElement(data, [&](const json& element) {
        std::shared_ptr<VyxLayerMapping> mapping;
        from_json(element, mapping);
        mappings->add(mapping);
    });
}

// Layers are kept by id alone and are not resolved here, so an id that names no pattern causes no
// error at this point.
void from_json(const json& data, std::shared_ptr<VyxLayerMapping>& mapping) {
    mapping = std::make_shared<VyxLayerMapping>(stringOr(data, "patternId"));
    forEachMemberElement(data, "layers", [&](const json& element) { mapping->addLayer(stringOr(element, "id")); });
}

// Does not throw: a value that is no string, or an unknown text, gives Undefined.
void from_json(const json& data, VyxParameter::VyxParameterType& type) {
    const std::string text = data.is_string() ? data.get<std::string>() : std::string();
    if (text == "Value") {
        type = VyxParameter::Value;
    } else if (text == "Reference") {
        type = VyxParameter::Reference;
    } else {
        type = VyxParameter::Undefined;
    }
}

void from_json(const json& data, std::shared_ptr<VyxParameters>& parameters) {
    parameters = std::make_shared<VyxParameters>();
    forEachElement(data, [&](const json& element) {
        std::shared_ptr<VyxParameter> parameter;
        from_json(element, parameter);
        // A parameter of unknown type comes back null and is dropped, while the others are kept.
        if (parameter) parameters->add(parameter);
    });
}

void from_json(const json& element, std::shared_ptr<VyxParameter>& parameter) {
    VyxParameter::VyxParameterType type = VyxParameter::Undefined;
    // The text is wrapped in a JSON value again so that the overload above does the matching. A
    // "type" that is present but no string already throws in stringOr.
    from_json(json(stringOr(element, "type", "Undefined")), type);
    std::shared_ptr<VyxReferenceParameter> reference;
    if (type == VyxParameter::Value) {
        parameter = std::make_shared<VyxValueParameter>();
    } else if (type == VyxParameter::Reference) {
        // A second pointer of the derived type is kept, so that destinations can be added below
        // without a cast.
        reference = std::make_shared<VyxReferenceParameter>();
        parameter = reference;
    } else {
        parameter.reset();
        return;
    }
    const json* data = member(element, "data");
    // A parameter without "data" is still returned, with what its constructor set.
    if (!data) return;
    parameter->setId(stringOr(*data, "id"));
    parameter->setPublic(boolOr(*data, "public", false));
    parameter->setDefault(floatOr(*data, "default", std::numeric_limits<float>::quiet_NaN()));
    if (reference) {
        forEachMemberElement(*data, "destinations", [&](const json& destinationElement) {
            std::shared_ptr<VyxParameterDestination> destination;
            from_json(destinationElement, destination);
            if (destination) reference->addDestination(destination);
        });
    }
}

void from_json(const json& element, std::shared_ptr<VyxParameterDestination>& destination) {
    // "PluginParameter" is the only kind: every type text reads as it.
    auto path = std::make_shared<VyxParameterDestinationPluginParameterPath>();
    // Assigned before the check for "data", so the result is not null even when the element holds
    // nothing else.
    destination = path;
    const json* data = member(element, "data");
    if (!data) return;
    path->setPluginPath(stringOr(*data, "pluginPath"));
    path->setPluginParameterId(intOr(*data, "pluginParameterId", -1));
    std::shared_ptr<VyxValueConverter> converter;
    // An unreadable converter is traced and left out, and the destination itself still loads.
    if (tryReadValue("converter", *data, converter)) path->setConverter(converter);
}

// Null is a regular result here, for an unknown type and for a "Mapping" without "data".
// tryReadValue reports it as a success.
void from_json(const json& data, std::shared_ptr<VyxValueConverter>& converter) {
    converter.reset();
    const std::string type = stringOr(data, "type");
    if (type == "Mapping") {
        const json* mappingData = member(data, "data");
        if (!mappingData) return;
        auto mapping = std::make_shared<VyxValueConverterMapping>();
        forEachMemberElement(*mappingData, "map", [&](const json& point) {
            float from = 0.0f;
            float to = 0.0f;
            // A point needs both numbers. One that lacks either, or gives something else than a
            // number, is skipped and the remaining points still count.
            if (!tryReadValue("from", point, from)) return;
            if (!tryReadValue("to", point, to)) return;
            mapping->setPoint(from, to);
        });
        converter = mapping;
    } else if (type == "Inverter") {
        converter = std::make_shared<VyxValueConverterInverter>();
    }
}

// The script text is "sourceCode" unless "sourceFilename" names a file with content, which then
// replaces it. If that file is absent, empty or too large, "sourceCode" stays in use.
void from_json(const json& data, std::shared_ptr<VyxLuaScripts>& scripts) {
    scripts.reset();
    if (data.is_null()) return;
    std::string source = stringOr(data, "sourceCode");
    const std::string fileName = stringOr(data, "sourceFilename");
    if (!fileName.empty()) {
        if (VyxPlatform* platform = VyxPlatform::getCurrent()) {
            const std::string path = documentRelativePath(fileName);
            auto stream = platform->createInputStream(path);
            const uint64_t length = stream ? stream->getTotalLength() : 0;
            // A script is content as a document is, and is held whole as one: it gets the
            // same bound, and one past it counts as a file that cannot be read.
            if (length > VyxDataFileReaderJson::kMaxDocumentBytes) {
                VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Error,
                                                     "Script larger than " +
                                                         std::to_string(VyxDataFileReaderJson::kMaxDocumentBytes) +
                                                         " bytes: " + path);
            } else if (length > 0) {
                std::string content(length, '\0');
                // A read may deliver fewer bytes than the length announced; cutting the text to
                // that number keeps zero bytes out of the script.
                content.resize(stream->read(content.data(), length));
                source = std::move(content);
            }
        }
    }
    scripts = std::make_shared<VyxLuaScripts>(source);
}

// --- The reader ---

VyxDataFileReaderJson::VyxDataFileReaderJson(bool verify) : VyxDataFileReader(verify) {}

VyxDataFileReaderJson::~VyxDataFileReaderJson() { clearAll(); }

// Only lets go of the pointers. The links between parents and children stay, so a model the caller
// has taken over remains whole.
void VyxDataFileReaderJson::clearResults() {
    m_projects.clear();
    m_projectsById.clear();
    m_projectsByUuid.clear();
    m_modelObjects.clear();
    m_modelObjectsByUuid.clear();
}

void VyxDataFileReaderJson::clearAll() {
    // Another reader may be reading with the shared context right now: only the
    // reader whose read owns it may empty it, and that happens inside the read.
    Context& context = *GetReaderContext();
    // The first look avoids waiting out another reader's entire read for the lock. The second is
    // needed because ownership may have changed while this one waited.
    if (context.owner.load() == this) {
        VyxScopedLock lock(context.lock);
        if (context.owner.load() == this) context.clear();
    }
    clearResults();
}

// Null when no project has the id. If two projects share an id, the one read last is found.
std::shared_ptr<VyxProject> VyxDataFileReaderJson::getProject(const std::string& id) const {
    auto it = m_projectsById.find(id);
    return it != m_projectsById.end() ? it->second : nullptr;
}

std::shared_ptr<VyxProject> VyxDataFileReaderJson::getProject(const VyxUuid& uuid) const {
    auto it = m_projectsByUuid.find(uuid);
    return it != m_projectsByUuid.end() ? it->second : nullptr;
}

// Gives the objects in the order they were read. Only elements of a document's "content" list are
// among them; a page nested in a project is reached through its parent.
std::vector<VyxBasePtr> VyxDataFileReaderJson::getModelObjects(VyxBase::Type type) const {
    std::vector<VyxBasePtr> result;
    for (const VyxBasePtr& object : m_modelObjects) {
        if (object->getType() == type) result.push_back(object);
    }
    return result;
}

VyxBasePtr VyxDataFileReaderJson::getModelObject(const VyxUuid& uuid) const {
    auto it = m_modelObjectsByUuid.find(uuid);
    return it != m_modelObjectsByUuid.end() ? it->second : nullptr;
}

namespace {

// A document that can be opened and is not past the size bound; traced when it is not.
bool fitsTheBound(const std::string& path, uint64_t length) {
    // A length of 0 covers both a file that did not open and an empty one, as the callers pass 0
    // when they have no stream.
    if (length < 1) {
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Error, "File open error for " + path);
        return false;
    }
    if (length > VyxDataFileReaderJson::kMaxDocumentBytes) {
        VYX_SERIALIZATION_JSONclient->traces(
            VyxSeverity::Error,
            "Document larger than " + std::to_string(VyxDataFileReaderJson::kMaxDocumentBytes) + " bytes: " + path);
        return false;
    }
    return true;
}

void traceTooDeep(const std::string& path) {
    VYX_SERIALIZATION_JSONclient->traces(
        VyxSeverity::Error, "Document nests deeper than " + std::to_string(kMaxNestingDepth) + " levels: " + path);
}

}  // namespace

// Loads the text whole and parses it into a tree. False covers an unreadable, oversized, too deep
// or malformed document, and root is of use only after true.
bool VyxDataFileReaderJson::parse(const std::string& path, json& root) const {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    std::unique_ptr<VyxInputStream> stream = platform ? platform->createInputStream(path) : nullptr;
    const uint64_t length = stream ? stream->getTotalLength() : 0;
    if (!fitsTheBound(path, length)) return false;
    std::vector<char> buffer(length + 1, '\0');
    const uint64_t read = stream->read(buffer.data(), length);
    // Has to come before json::parse, which is what the depth limit is for. Both look only at the
    // bytes really read, not at the announced length.
    if (!nestingWithin(buffer.data(), read, kMaxNestingDepth)) {
        traceTooDeep(path);
        return false;
    }
    // The arguments after the range mean no callback, no exceptions and no comments in the text. A
    // syntax error therefore shows up as a discarded value.
    root = json::parse(buffer.data(), buffer.data() + read, nullptr, false, false);
    return !root.is_discarded();
}

// A missing version counts as 1. These fields are set again for each queued document, so after a
// read they hold the header of the last one.
uint8_t VyxDataFileReaderJson::processHeaderBlock(const json& header) {
    try {
        m_version = intOr(header, "version", 1);
        m_createdAt = stringOr(header, "createdAt");
        m_createdBy = stringOr(header, "createdBy");
    } catch (const VyxDocumentTypeError&) {
        return DocumentStatus::InvalidHeaderBlock;
    }
    return DocumentStatus::Ok;
}

// Expects a list of objects with a "type" text and a "data" object; any other shape stops the
// document. An unknown type passes and adds nothing. Callers take a nonzero result as failure, so
// Ok has to be zero.
uint8_t VyxDataFileReaderJson::processContentBlock(const json& content, Context& context) {
    if (!content.is_array()) return DocumentStatus::ContentBlockNotArray;
    for (const json& element : content) {
        if (!element.is_object()) return DocumentStatus::ContentBlockNotArray;
        std::string type;
        if (!tryReadValue("type", element, type)) return DocumentStatus::ContentBlockNotArray;
        json data;
        if (!tryRead("data", element, data) || !data.is_object()) return DocumentStatus::ContentBlockNotArray;

        VyxBasePtr object;
        if (type == "project") {
            std::shared_ptr<VyxProject> project;
            // The project is entered in the result lists only after it has been read completely;
            // an exception on the way leaves them as they were.
            from_json(data, project);
            m_projects.push_back(project);
            m_projectsById[project->getId()] = project;
            m_projectsByUuid[project->getUuid()] = project;
            object = project;
        } else if (type == "page") {
            object = resolve<VyxPage>(context.pagesById, context.pagesByUuid, data, false);
        } else if (type == "module") {
            object = resolve<VyxModule>(context.modulesById, context.modulesByUuid, data, false);
        } else if (type == "pattern") {
            object = resolve<VyxPattern>(context.patternsById, context.patternsByUuid, data, false);
        }
        // Null means an unknown type, an ignored element or an ID collision. Collisions were noted
        // in the context and are reported at the end of the read.
        if (object) {
            m_modelObjects.push_back(object);
            m_modelObjectsByUuid[object->getUuid()] = object;
        }
        // This pause comes once per content element while the context's lock is held, so it also
        // lengthens the wait of other readers.
        VyxThread::sleep(11);
    }
    return DocumentStatus::Ok;
}

VyxDataFileReader::DocumentStatus VyxDataFileReaderJson::read(const std::string& path, ModelRootType rootType,
                                                              std::string& error) {
    Context& context = *GetReaderContext();
    // All readers share one context, so reads run one after another. The lock is declared first
    // and thus released last, after the guards below have cleaned up and given up ownership.
    VyxScopedLock lock(context.lock);
    context.owner.store(this);
    VyxScopeGuard release([&context] { context.owner.store(nullptr); });
    // Declared after the owner guard so that it runs first, still as the owner.
    VyxScopeGuard discard([this, &context] {
        // Nobody will take what a failed read built, and parents and children hold
        // each other: break the links before letting go.
        for (const auto* list : {&context.definedObjects, &context.unresolvedObjects, &m_modelObjects}) {
            // An object defined at the top level is in more than one of these lists, so destroy()
            // has to bear being called repeatedly on the same object.
            for (const VyxBasePtr& object : *list) object->destroy();
        }
        for (const auto& project : m_projects) project->destroy();
        context.clear();
        clearResults();
    });
    // Starts from an empty state. The results of an earlier read by this reader are gone from here
    // on, even if this read fails.
    context.clear();
    clearResults();

    DocumentStatus status = readLocked(path, rootType, error, context);
    if (status.status != DocumentStatus::Ok) return status;
    // On success the context lets go of its pointers and the results keep the model alive. Without
    // the dismissal, the guard would destroy the model just built.
    context.clear();
    discard.dismiss();
    return status;
}

VyxDataFileReader::DocumentStatus VyxDataFileReaderJson::readLocked(const std::string& path, ModelRootType rootType,
                                                                    std::string& error, Context& context) {
    // Taken from the first document and kept for all the documents it leads to.
    context.contentRoot = contentRootFor(path);
    context.documentQueue.push_back(path);
    // Runs by index because reading a document can append to the queue. The path is copied for the
    // same reason: growth may move the elements while this one is in use.
    for (size_t i = 0; i < context.documentQueue.size(); ++i) {
        const std::string documentPath = context.documentQueue[i];
        try {
            json root;
            if (!parse(documentPath, root)) {
                VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Warning, "Failed to parse JSON at " + documentPath);
                return DocumentStatus::ParseError;
            }
            // Has to be set before the content is processed, as documentRelativePath builds on it
            // for documents, banks and scripts.
            context.baseDirectory = VyxFilesystemEntry(documentPath, false).getDirectoryPath();

            json header;
            if (!tryRead("document", root, header)) return DocumentStatus::NoHeaderBlock;
            if (uint8_t headerStatus = processHeaderBlock(header)) return headerStatus;
            // Checked for each document, so a referenced file of another version fails the whole
            // read.
            if (m_version != 1) return DocumentStatus::VersionNotSupported;

            json content;
            if (!tryRead("content", root, content)) return DocumentStatus::NoContentBlock;
            if (uint8_t r = processContentBlock(content, context)) {
                VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Warning,
                                                     "Failed to process content block of JSON at " + documentPath);
                return r;
            }
        } catch (const std::exception&) {
            // A member of a kind the format does not allow: the document is malformed.
            VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Warning, "Failed to parse JSON at " + documentPath);
            return DocumentStatus::ParseError;
        }
    }

    // A page, module or pattern alone does not satisfy a caller that asked for a project.
    if (rootType == ModelRootType::Project && m_projects.empty()) return DocumentStatus::NoProjects;

    // Can only be judged after the last document, since any of them may hold the definition. The
    // error names the first open reference by the id it used, followed by its uuid in parentheses,
    // or by the uuid alone if it had no id.
    if (!context.unresolvedObjects.empty()) {
        const VyxBasePtr& first = context.unresolvedObjects.front();
        const std::string uuidText = first->getUuid().toString();
        error = first->getId().empty() ? uuidText : first->getId() + " (" + uuidText + ")";
        return DocumentStatus::UnresolvedReferences;
    }

    // The collected messages are joined with one line break between them, for example two
    // collisions as two lines.
    if (!context.errorMessages.empty()) {
        std::string joined;
        for (size_t i = 0; i < context.errorMessages.size(); ++i) {
            if (i) joined += "\n";
            joined += context.errorMessages[i];
        }
        error = joined;
        return DocumentStatus::BrokenConstraints;
    }

    // Zero means valid. The first object that fails ends the loop, so its code and error text are
    // the ones reported.
    uint32_t verification = 0;
    if (rootType == ModelRootType::Project) {
        for (const auto& project : m_projects) {
            if ((verification = validateProject(project, context, error))) break;
        }
    } else {
        // For other root types, projects and pages from the content lists are validated; modules
        // and patterns found there are passed over.
        for (const VyxBasePtr& object : m_modelObjects) {
            if (object->getType() == VyxBase::Type::Project) {
                verification = validateProject(std::static_pointer_cast<VyxProject>(object), context, error);
            } else if (object->getType() == VyxBase::Type::Page) {
                verification = validatePage(std::static_pointer_cast<VyxPage>(object), context, error);
            }
            if (verification) break;
        }
    }
    // The low 8 bits carry the status and the validation code sits above them: code 3 adds 0x300.
    // Widening to 64 bits first keeps the upper bits of the code from being shifted out.
    if (verification)
        return DocumentStatus::fromWord((uint64_t{verification} << 8) | DocumentStatus::InvalidContentBlock);
    return DocumentStatus::Ok;
}

// Works without the shared context and its lock, so a listing neither waits for a running read nor
// disturbs it.
std::vector<std::pair<std::string, VyxUuid>> VyxDataFileReaderJson::readContentIds(const std::string& path,
                                                                                   VyxBase::Type type) const {
    // A document too large to hold contributes nothing, like one that does not parse;
    // the listing of the other documents goes on.
    try {
        return readContentIdsOf(path, type);
    } catch (const std::exception&) {
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Warning, "Failed to parse JSON at " + path);
        return {};
    }
}

namespace {

// Hands a document to the parser in chunks, never more than its length at opening: a
// listing then holds one chunk of it, not the text and not its tree.
class DocumentStreamBuffer : public std::streambuf {
public:
    // Holds the stream by reference, so the stream has to outlive the buffer.
    DocumentStreamBuffer(VyxInputStream& stream, uint64_t length)
        : m_stream(stream), m_left(length), m_chunk(64 * 1024) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // A document of 150000 bytes arrives as 65536, 65536 and 18928 bytes. After that wanted is
        // 0 and the end is reported without another read.
        const uint64_t wanted = std::min<uint64_t>(m_left, m_chunk.size());
        const uint64_t got = wanted > 0 ? m_stream.read(m_chunk.data(), wanted) : 0;
        // A read that returns nothing early also counts as the end, and the parser then sees a
        // cut-off document.
        if (got == 0) return traits_type::eof();
        m_left -= got;
        setg(m_chunk.data(), m_chunk.data(), m_chunk.data() + got);
        // The conversion keeps a byte of 0xFF apart from the end-of-file value, which a plain char
        // turned into an int could equal.
        return traits_type::to_int_type(m_chunk[0]);
    }

private:
    VyxInputStream& m_stream;
    uint64_t m_left;
    std::vector<char> m_chunk;
};

// Picks content[i].type, .data.id and .data.uuid out of the parser's events. A member
// given twice counts with its last value, as in the tree a full read builds; whatever
// else the document holds is only counted in depth.
class ContentIdsHandler : public nlohmann::json_sax<json> {
public:
    explicit ContentIdsHandler(VyxBase::Type type) : m_type(type) {}

    std::vector<std::pair<std::string, VyxUuid>> entries;
    bool tooDeep = false;

    // Scalars other than strings are passed on without text. They still use up the pending slot
    // and clear it, so "id": 5 leaves no id.
    bool null() override { return value(nullptr); }
    bool boolean(bool) override { return value(nullptr); }
    bool number_integer(number_integer_t) override { return value(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
    bool string(string_t& text) override { return value(&text); }
    bool binary(binary_t&) override { return value(nullptr); }

    bool start_object(std::size_t) override {
        // The slot is taken before enter pushes the new level, because it depends on the container
        // this object stands in.
        const Slot slot = takeSlot();
        switch (slot) {
            case Slot::Root: return enter(Level::Root);
            // Each element of the content list starts empty, so nothing carries over from the one
            // before.
            case Slot::Element: m_element = {}; return enter(Level::Element);
            case Slot::Data:
                // A repeated "data" replaces the earlier one completely, including an id that the
                // new one does not give.
                m_element.data = true;
                m_element.id.reset();
                m_element.uuid.reset();
                return enter(Level::Data);
            // An object where a text was due clears that slot. Its own members are read at level
            // Other and have no effect.
            default: assign(slot, std::nullopt); return enter(Level::Other);
        }
    }
    // The parser reuses the key's text for the tokens after it: only what it names is kept.
    bool key(string_t& name) override {
        // The same name means different things at different levels: "id" counts directly inside
        // "data" and is ignored elsewhere.
        switch (m_levels.back()) {
            case Level::Root: m_keySlot = name == "content" ? Slot::Content : Slot::Other; break;
            case Level::Element:
                m_keySlot = name == "type" ? Slot::Type : name == "data" ? Slot::Data : Slot::Other;
                break;
            case Level::Data: m_keySlot = name == "id" ? Slot::Id : name == "uuid" ? Slot::Uuid : Slot::Other; break;
            default: m_keySlot = Slot::Other; break;
        }
        return true;
    }
    bool end_object() override {
        // The decision waits for the element's end because its members may come in any order,
        // "data" before "type" included. An element that lacks one of the four parts is not
        // listed.
        if (m_levels.back() == Level::Element && m_element.type && m_element.data && m_element.id && m_element.uuid &&
            typeFromText(*m_element.type) == m_type) {
            VyxUuid uuid;
            from_json(json(*m_element.uuid), uuid);
            entries.emplace_back(std::move(*m_element.id), uuid);
        }
        m_levels.pop_back();
        return true;
    }
    // Only an array under the root's "content" is entered as the content list. Any other array is
    // followed for its depth alone.
    bool start_array(std::size_t) override {
        const Slot slot = takeSlot();
        assign(slot, std::nullopt);
        return enter(slot == Slot::Content ? Level::Content : Level::Other);
    }
    bool end_array() override {
        m_levels.pop_back();
        return true;
    }
    // Returning false ends the parse, and sax_parse then returns false to readContentIdsOf.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The kind of container the parser is currently inside. Other covers everything whose contents
    // do not matter.
    enum class Level { Root, Content, Element, Data, Other };
    // What the value about to start stands for.
    enum class Slot { Root, Content, Element, Type, Data, Id, Uuid, Other };

    struct Element {
        std::optional<std::string> type;
        bool data = false;
        std::optional<std::string> id;
        std::optional<std::string> uuid;
    };

    // Consumes the slot the last key announced and resets it, so that it applies to one value
    // only. The values inside an array have no key: in the content list each is an Element,
    // elsewhere Other.
    Slot takeSlot() {
        if (m_levels.empty()) return Slot::Root;
        if (m_levels.back() == Level::Content) return Slot::Element;
        const Slot slot = m_keySlot;
        m_keySlot = Slot::Other;
        return slot;
    }

    bool value(const std::string* text) {
        assign(takeSlot(), text != nullptr ? std::optional<std::string>(*text) : std::nullopt);
        return true;
    }

    // A value for the slot: a string where the slot takes one; anything else (no text)
    // clears what the slot held. A new content list starts the listing over.
    void assign(Slot slot, std::optional<std::string> text) {
        // Entries gathered from an earlier "content" member are dropped here, which makes the last
        // one count.
        switch (slot) {
            case Slot::Content: entries.clear(); break;
            case Slot::Type: m_element.type = std::move(text); break;
            case Slot::Data:
                m_element.data = false;
                m_element.id.reset();
                m_element.uuid.reset();
                break;
            case Slot::Id: m_element.id = std::move(text); break;
            case Slot::Uuid: m_element.uuid = std::move(text); break;
            default: break;
        }
    }

    bool enter(Level level) {
        // The same limit as in nestingWithin: with 512 levels open, the next one is refused. The
        // flag lets the caller tell this stop from a syntax error.
        if (m_levels.size() >= kMaxNestingDepth) {
            tooDeep = true;
            return false;
        }
        m_levels.push_back(level);
        return true;
    }

    const VyxBase::Type m_type;
    // The open containers from the root inwards. It is empty before the root value starts, which
    // is how takeSlot recognizes the root.
    std::vector<Level> m_levels;
    Slot m_keySlot = Slot::Other;
    Element m_element;
};

}  // namespace

std::vector<std::pair<std::string, VyxUuid>> VyxDataFileReaderJson::readContentIdsOf(const std::string& path,
                                                                                     VyxBase::Type type) const {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    std::unique_ptr<VyxInputStream> stream = platform ? platform->createInputStream(path) : nullptr;
    const uint64_t length = stream ? stream->getTotalLength() : 0;
    if (!fitsTheBound(path, length)) {
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Warning, "Failed to parse JSON at " + path);
        return {};
    }
    // A listing may be asked for often and of documents that will never load: it parses
    // as it reads and keeps only the ids, so what it costs stays near what it lists.
    DocumentStreamBuffer buffer(*stream, length);
    std::istream input(&buffer);
    ContentIdsHandler handler(type);
    // The last two arguments make text after the root value an error and disallow comments, in
    // line with the full read.
    if (!json::sax_parse(input, &handler, json::input_format_t::json, true, false)) {
        if (handler.tooDeep) traceTooDeep(path);
        VYX_SERIALIZATION_JSONclient->traces(VyxSeverity::Warning, "Failed to parse JSON at " + path);
        // Entries found before the error are dropped too, so a broken document lists nothing
        // instead of a part.
        return {};
    }
    // The entries are a member of the handler and not a local variable, so without the move they
    // would be copied.
    return std::move(handler.entries);
}

}  // namespace Vyx::Cre
