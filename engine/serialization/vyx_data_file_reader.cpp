/*
 * Checks a tree of model objects from the top down: project, pages, modules, patterns, and the
 * plugins and parameters attached to each. The first broken rule ends the walk, so one fault is
 * reported per call. A container check returns a word built by result() and puts the id of the
 * offending object in the error string; the smaller checks return just a detail byte, which the
 * container joins to its own kind. Bank checks look into the bank index and the list of missing
 * files in the reading context, so both have to be filled before the walk.
 */
#include "serialization/vyx_data_file_reader.h"

#include <cmath>

#include "model/vyx_bank.h"
#include "model/vyx_model.h"

namespace Vyx::Cre {

namespace {

// The kind takes the low byte and the detail the next one: result(11, 3) is 11 + 3 * 256 = 779.
// Kinds start at 1, so a fault with detail 0 still differs from the valid word 0.
uint32_t result(uint8_t kind, uint8_t detail) { return uint32_t{kind} | (uint32_t{detail} << 8); }

}  // namespace

// Never destroyed: the resource worker may still be reading when the process exits,
// and must not find the context gone.
VyxDataFileReader::Context* GetReaderContext() {
    // C++ runs the initialiser of a function-local static once, even when several threads arrive
    // together, so callers share one context.
    static auto* context = new VyxDataFileReader::Context;
    return context;
}

// Leaves lock and owner alone, since they describe the read that is still running while its data
// is dropped. Both folders are emptied too and have to be set again before the next read.
void VyxDataFileReader::Context::clear() {
    baseDirectory.clear();
    contentRoot.clear();
    documentQueue.clear();
    definedObjects.clear();
    unresolvedObjects.clear();
    missingBankFiles.clear();
    errorMessages.clear();
    pagesById.clear();
    modulesById.clear();
    patternsById.clear();
    pagesByUuid.clear();
    modulesByUuid.clear();
    patternsByUuid.clear();
    bankIndexCache.clear();
}

// Uses kinds 1 (empty project), 2 (parameters) and 3 (plugins). Pages are checked before the
// project's own plugins and parameters, so a fault inside a page hides one on the project.
uint32_t VyxDataFileReader::validateProject(const std::shared_ptr<VyxProject>& project, const Context& context,
                                            std::string& error) const {
    if (!m_verify || !project) return 0;
    if (project->empty()) {
        error = project->getId();
        return result(1, 0);
    }
    for (const VyxBasePtr& child : *project) {
        auto page = std::dynamic_pointer_cast<VyxPage>(child);
        // Children of another type are skipped, not refused; a project that holds only such
        // children passes this loop.
        if (!page) continue;
        // The word is passed up unchanged, and error already names the deeper object.
        if (uint32_t v = validatePage(page, context, error)) return v;
    }
    if (uint8_t c = validatePlugins(project.get())) {
        error = project->getId();
        return result(3, c);
    }
    if (uint8_t d = validateParameters(project.get())) {
        error = project->getId();
        return result(2, d);
    }
    return 0;
}

// Follows the same steps as validateProject with kinds 4 (empty), 5 (parameters) and 6 (plugins).
uint32_t VyxDataFileReader::validatePage(const std::shared_ptr<VyxPage>& page, const Context& context,
                                         std::string& error) const {
    if (!m_verify || !page) return 0;
    if (page->empty()) {
        error = page->getId();
        return result(4, 0);
    }
    for (const VyxBasePtr& child : *page) {
        auto module = std::dynamic_pointer_cast<VyxModule>(child);
        if (!module) continue;
        if (uint32_t v = validateModule(module, context, error)) return v;
    }
    if (uint8_t c = validatePlugins(page.get())) {
        error = page->getId();
        return result(6, c);
    }
    if (uint8_t d = validateParameters(page.get())) {
        error = page->getId();
        return result(5, d);
    }
    return 0;
}

// A module needs at least one pattern of type Main. Without one it gets the same word as an empty
// module, kind 7 with detail 0.
uint32_t VyxDataFileReader::validateModule(const std::shared_ptr<VyxModule>& module, const Context& context,
                                           std::string& error) const {
    if (!m_verify || !module) return 0;
    if (module->empty()) {
        error = module->getId();
        return result(7, 0);
    }
    bool hasMain = false;
    for (const VyxBasePtr& child : *module) {
        auto pattern = std::dynamic_pointer_cast<VyxPattern>(child);
        if (!pattern) continue;
        if (uint32_t v = validatePattern(pattern, context, error)) return v;
        if (pattern->getPatternType() == VyxPattern::Main) hasMain = true;
    }
    if (!hasMain) {
        error = module->getId();
        return result(7, 0);
    }
    if (uint8_t c = validatePlugins(module.get())) {
        error = module->getId();
        return result(9, c);
    }
    if (uint8_t d = validateParameters(module.get())) {
        error = module->getId();
        return result(8, d);
    }
    return 0;
}

// The order matters: the clip has to be found in its bank before the loop can be compared with the
// clip's length.
uint32_t VyxDataFileReader::validatePattern(const std::shared_ptr<VyxPattern>& pattern, const Context& context,
                                            std::string& error) const {
    if (!m_verify || !pattern) return 0;
    if (pattern->empty()) {
        error = pattern->getId();
        return result(10, 0);
    }
    // Index 0 exists here because an empty pattern has already returned.
    auto bank = std::dynamic_pointer_cast<VyxBankFile>(pattern->getAt(0));
    // Anything but a bank file in the audio slot cannot be played: report it as an
    // invalid bank rather than look further.
    const uint8_t b = bank ? validateBank(bank, context) : 2;
    // This return also covers a null bank, which was given code 2 above, so bank can be
    // dereferenced below.
    if (b) {
        error = pattern->getId();
        return result(11, b);
    }
    uint32_t samplesCount = 0;
    // validateBank has just found this clip in the index, so both lookups succeed and samplesCount
    // receives the clip's length.
    if (auto index = context.bankIndexCache.find(bank->getId()); index != context.bankIndexCache.end()) {
        if (auto entry = index->second.find(bank->getClipName()); entry != index->second.end()) {
            samplesCount = entry->second.samplesCount;
        }
    }
    if (validateLoop(pattern->getLoop(), samplesCount)) {
        error = pattern->getId();
        return result(12, 2);
    }
    if (uint8_t c = validatePlugins(pattern.get())) {
        error = pattern->getId();
        return result(18, c);
    }
    if (uint8_t d = validateParameters(pattern.get())) {
        error = pattern->getId();
        return result(17, d);
    }
    return 0;
}

// Returns 0 when the clip is in the bank's index, 3 when the index lacks the clip, 1 when the file
// is recorded as missing, and 2 when the context knows nothing of the bank. The index is asked
// first, so it outweighs an entry in the missing list.
uint8_t VyxDataFileReader::validateBank(const std::shared_ptr<VyxBankFile>& bank, const Context& context) const {
    if (!m_verify || !bank) return 0;
    if (auto index = context.bankIndexCache.find(bank->getId()); index != context.bankIndexCache.end()) {
        return index->second.count(bank->getClipName()) ? 0 : 3;
    }
    for (const std::string& missing : context.missingBankFiles) {
        if (missing == bank->getId()) return 1;
    }
    return 2;
}

// Either end may equal the length: with 1000 samples an end of 1000 passes and 1001 gives 2.
uint8_t VyxDataFileReader::validateLoop(const VyxLoop& loop, uint32_t samplesCount) const {
    if (!m_verify) return 0;
    return (samplesCount < loop.begin || samplesCount < loop.end) ? 2 : 0;
}

// Positions are moved by the region's offset before they are compared with the loop. With a loop
// of 0 to 1000 and an offset of 900, a begin of 50 starts at 950 and passes, while 200 starts at
// 1100 and gives 2.
uint8_t VyxDataFileReader::validateRegion(const VyxRegion& region, const VyxLoop& loop) const {
    if (!m_verify) return 0;
    const uint64_t start = region.offset + region.begin;
    const uint64_t end = region.offset + region.end;
    if (end < start) return 1;
    if (start < loop.begin || start > loop.end) return 2;
    if (region.fadeShape < 0.0f || region.fadeShape > 1.0f) return 5;
    if (region.fadePercentage < 0.0f || region.fadePercentage > 2.0f) return 7;
    // Groups 0 to 10 are accepted.
    if (region.group >= 11) return 8;
    return 0;
}

// Unlike a region, a zone has no offset and must lie inside the loop with both ends; touching the
// loop's ends is allowed.
uint8_t VyxDataFileReader::validateAllowZone(const VyxAllowZone& zone, const VyxLoop& loop) const {
    if (!m_verify) return 0;
    if (zone.end < zone.begin) return 1;
    if (zone.begin < loop.begin || zone.end > loop.end) return 2;
    if (zone.length == kVyxUndefinedPosition) return 5;
    if (zone.fadeShape < 0.0f || zone.fadeShape > 1.0f) return 6;
    if (zone.fadePercentage < 0.0f || zone.fadePercentage > 2.0f) return 8;
    return 0;
}

uint8_t VyxDataFileReader::validatePlugins(const VyxPluginsContainer* container) const {
    if (!m_verify || !container || !container->getPlugins()) return 0;
    for (const auto& plugin : *container->getPlugins()) {
        if (uint8_t c = validatePlugin(plugin)) return c;
    }
    return 0;
}

uint8_t VyxDataFileReader::validatePlugin(const std::shared_ptr<VyxPlugin>& plugin) const {
    if (!m_verify || !plugin) return 0;
    if (plugin->getId().empty()) return 1;
    if (plugin->getPluginId() == -1) return 2;
    for (const auto& [index, value] : plugin->getDefaults()) {
        if (index == -1) return 3;
        // NaN compares unequal even to itself, so it takes isnan to find it.
        if (std::isnan(value)) return 4;
    }
    return 0;
}

uint8_t VyxDataFileReader::validateParameters(const VyxParameterContainer* container) const {
    if (!m_verify || !container || !container->getParameters()) return 0;
    for (const auto& parameter : *container->getParameters()) {
        if (uint8_t d = validateParameter(parameter)) return d;
    }
    return 0;
}

// Codes 1 to 3 come from here and 4 to 6 from the destination check, so one byte tells them apart.
uint8_t VyxDataFileReader::validateParameter(const std::shared_ptr<VyxParameter>& parameter) const {
    if (!m_verify || !parameter) return 0;
    if (parameter->getId().empty()) return 1;
    if (std::isnan(parameter->getDefault())) return 2;
    auto reference = std::dynamic_pointer_cast<VyxReferenceParameter>(parameter);
    // A plain parameter is finished here; a reference parameter must also have at least one
    // destination.
    if (!reference) return 0;
    if (reference->getDestinations().empty()) return 3;
    for (const auto& destination : reference->getDestinations()) {
        if (uint8_t d = validateParameterDestination(destination)) return d;
    }
    return 0;
}

uint8_t VyxDataFileReader::validateParameterDestination(
    const std::shared_ptr<VyxParameterDestination>& destination) const {
    if (!m_verify) return 0;
    // A null destination is a fault, whereas a null plugin or parameter passes as valid.
    if (!destination) return 4;
    auto path = std::dynamic_pointer_cast<VyxParameterDestinationPluginParameterPath>(destination);
    if (!path) return 0;
    if (path->getPluginPath().empty()) return 5;
    if (path->getPluginParameterId() == -1) return 6;
    return 0;
}

}  // namespace Vyx::Cre
