/*
 * Keeps a flat list of entries, one per parameter registered under a node, and answers requests by
 * path, node or exposed name. A parameter must be registered before its path can be read, written
 * or exposed, since those calls resolve the path by a linear scan of the list. Exposing stores a
 * shared pointer to the parameter in the public or private name table, so later writes by name
 * bypass the entries; unregistering therefore has to clean both. Methods that touch the list or
 * the tables take the lock once, and the private helpers rely on it.
 */
#include "parameters/vyx_parameter_manager.h"

#include <algorithm>

#include "foundation/vyx_log_defines.h"
#include "model/vyx_base.h"
#include "model/vyx_path_generator.h"
#include "render/vyx_playback.h"

namespace Vyx::Cre {

// ---- handle ----

std::string VyxParameterMananager::VyxUserParameter::getId() const {
    // A handle around a null parameter still answers: strings come back empty, values as 0, and
    // writes do nothing.
    return m_parameter ? m_parameter->getId() : std::string();
}

void VyxParameterMananager::VyxUserParameter::setValue(float value) {
    if (m_parameter) m_parameter->setValue(value);
}

float VyxParameterMananager::VyxUserParameter::getValue() const { return m_parameter ? m_parameter->getValue() : 0.0f; }

float VyxParameterMananager::VyxUserParameter::getDefaultValue() const {
    return m_parameter ? m_parameter->getDefaultValue() : 0.0f;
}

std::string VyxParameterMananager::VyxUserParameter::getValueStr() const {
    return m_parameter ? m_parameter->getValueStr() : std::string();
}

// ---- entry ----

VyxParameterMananager::VyxData::VyxData(std::string entryPath, std::shared_ptr<VyxBase> entryModel,
                                        std::shared_ptr<VyxActiveParameter> entryParameter, VyxPlaybackI* entryNode)
    : path(std::move(entryPath)),
      model(std::move(entryModel)),
      parameter(std::move(entryParameter)),
      handle(std::make_shared<VyxUserParameter>(parameter)),
      node(entryNode) {}

// ---- manager ----

VyxParameterMananager::~VyxParameterMananager() {
    // Handles already given out share ownership of their parameter, so they remain usable after
    // the registry is gone.
    VyxScopedLock lock(m_lock);
    m_entries.clear();
    m_public.names.clear();
    m_private.names.clear();
}

std::string VyxParameterMananager::generateParmaterPath(const std::shared_ptr<VyxBase>& model,
                                                        const std::shared_ptr<VyxActiveParameter>& parameter) {
    std::string prefix;
    if (model && model->getType() != VyxBase::Type::Model)
        VyxPathGenerator::buildCombinedId(VyxBase::Type::Project, model, prefix);
    // Covers both a model of type Model, for which no combined id is built, and a combined id that
    // came out empty.
    if (prefix.empty() && model) prefix = model->getId();
    const std::string id = parameter ? parameter->getId() : std::string();
    // The dot is written only between two non-empty parts: prefix "a" and id "b" give "a.b", while
    // a missing part leaves the other one alone, without a stray dot.
    if (prefix.empty()) return id;
    if (id.empty()) return prefix;
    return prefix + "." + id;
}

void VyxParameterMananager::registerParameter(VyxPlaybackI* node, const std::shared_ptr<VyxBase>& model,
                                              const std::shared_ptr<VyxActiveParameters>& parameters) {
    if (!parameters || parameters->empty()) return;
    VyxScopedLock lock(m_lock);
    // Nothing here checks for a path that is already taken; both entries stay in the list and path
    // lookups reach the earlier one. The entry also makes its handle now, so later queries return
    // the same handle object each time.
    for (const auto& parameter : *parameters)
        m_entries.push_back(std::make_unique<VyxData>(generateParmaterPath(model, parameter), model, parameter, node));
}

void VyxParameterMananager::unRegisterParameter(VyxPlaybackI* node,
                                                const std::shared_ptr<VyxActiveParameters>& parameters) {
    if (!parameters || parameters->empty()) return;
    VyxScopedLock lock(m_lock);
    // Takes every occurrence of the parameter out of one name table: a list of a, b, a becomes b
    // when a is dropped.
    auto dropExposures = [](VyxExposedParameter& exposed, const std::shared_ptr<VyxActiveParameter>& parameter) {
        for (auto it = exposed.names.begin(); it != exposed.names.end();) {
            auto& list = it->second;
            list.erase(std::remove(list.begin(), list.end(), parameter), list.end());
            // A name left without parameters goes too, so getExposedParameters does not report it.
            // Continuing from the iterator that erase returns keeps the walk valid.
            it = list.empty() ? exposed.names.erase(it) : std::next(it);
        }
    };
    for (const auto& parameter : *parameters) {
        bool removed = false;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // Parameter and node must both match, so the same parameter registered under another
            // node keeps its entry there.
            if ((*it)->parameter == parameter && (*it)->node == node) {
                it = m_entries.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        // Exposures are touched only if an entry was really removed; a call with the wrong node
        // changes nothing.
        if (removed) {
            dropExposures(m_public, parameter);
            dropExposures(m_private, parameter);
        }
    }
}

VyxParameterMananager::VyxData* VyxParameterMananager::findFirst(const std::string& path) {
    // Registration order decides between equal paths: the earliest entry wins and the later ones
    // can be reached only by node or through the full list.
    for (const auto& entry : m_entries)
        if (entry->path == path) return entry.get();
    return nullptr;
}

void VyxParameterMananager::collectLocked(VyxPlaybackI* node, bool recursive, VyxUserParameterList& out) const {
    if (node == nullptr) return;
    // Gives the node's own handles first, then each child's subtree in child order. The whole list
    // is scanned once per visited node.
    for (const auto& entry : m_entries)
        if (entry->node == node) out.push_back(entry->handle);
    if (!recursive) return;
    // Recursion stays inside this helper, so the lock is not taken again for each level. A null
    // child ends at the check at the top.
    for (size_t i = 0; i < node->count(); ++i) collectLocked(node->at(i), true, out);
}

VyxUserParameterList VyxParameterMananager::getParameters(VyxPlaybackI* node, bool recursive) {
    VyxScopedLock lock(m_lock);
    VyxUserParameterList result;
    collectLocked(node, recursive, result);
    return result;
}

VyxUserParameterList VyxParameterMananager::getParameters(VyxPlaybackI* node) {
    VyxScopedLock lock(m_lock);
    VyxUserParameterList result;
    collectLocked(node, false, result);
    return result;
}

void VyxParameterMananager::collectParameters(VyxPlaybackI* node, bool recursive, VyxUserParameterList& out) {
    VyxScopedLock lock(m_lock);
    // Appends to what out already holds, so a caller can gather several nodes into one list.
    collectLocked(node, recursive, out);
}

VyxUserParameterList VyxParameterMananager::getAllParameters() {
    VyxScopedLock lock(m_lock);
    VyxUserParameterList result;
    for (const auto& entry : m_entries) result.push_back(entry->handle);
    return result;
}

std::vector<std::string> VyxParameterMananager::getParameterPaths(bool isPublic) {
    VyxScopedLock lock(m_lock);
    std::vector<std::string> result;
    // Paths come in registration order, and a path shared by two entries of this visibility is
    // listed twice.
    for (const auto& entry : m_entries)
        if (entry->parameter && entry->parameter->isPublic() == isPublic) result.push_back(entry->path);
    return result;
}

void VyxParameterMananager::setParameterValue(const std::string& path, bool isPublic, float value) {
    VyxScopedLock lock(m_lock);
    VyxData* entry = findFirst(path);
    // The caller has to name the visibility it expects. Only the first entry with this path is
    // tested; on a mismatch the write is refused, without looking for a later entry that would
    // fit.
    if (entry == nullptr || !entry->parameter || entry->parameter->isPublic() != isPublic) {
        VYX_PARAMETERclient->traces(VyxSeverity::Warning,
                                    "Set value not possible! Parameter " + path + " not found or wrong visibility!");
        return;
    }
    // Writes by path are clamped here, unlike writes through a handle.
    entry->parameter->setValue(vyxClampUnit(value));
}

float VyxParameterMananager::getParameterValue(const std::string& path) {
    VyxScopedLock lock(m_lock);
    VyxData* entry = findFirst(path);
    // An unknown path yields 0 and a trace, so the result alone does not tell it from a parameter
    // whose value is 0. Visibility is not checked for reads.
    if (entry == nullptr || !entry->parameter) {
        VYX_PARAMETERclient->traces(VyxSeverity::Warning, "get value not possible! Parameter " + path + " not found!");
        return 0.0f;
    }
    return entry->parameter->getValue();
}

float VyxParameterMananager::getParameterDefaultValue(const std::string& path) {
    VyxScopedLock lock(m_lock);
    VyxData* entry = findFirst(path);
    if (entry == nullptr || !entry->parameter) {
        VYX_PARAMETERclient->traces(VyxSeverity::Warning, "get value not possible! Parameter " + path + " not found!");
        return 0.0f;
    }
    return entry->parameter->getDefaultValue();
}

std::vector<std::string> VyxParameterMananager::getExposedParameters(bool isPublic) {
    VyxScopedLock lock(m_lock);
    std::vector<std::string> result;
    // The names come out sorted, because the table is an ordered map.
    for (const auto& [name, parameters] : table(isPublic).names) result.push_back(name);
    return result;
}

void VyxParameterMananager::setExposedParameter(const std::string& name, float value, bool isPublic) {
    VyxScopedLock lock(m_lock);
    auto& names = table(isPublic).names;
    auto it = names.find(name);
    // An unknown name is ignored without a trace.
    if (it == names.end()) return;
    // Clamped once before the loop, so all parameters under the name receive the same number.
    const float clamped = vyxClampUnit(value);
    for (const auto& parameter : it->second) parameter->setValue(clamped);
}

void VyxParameterMananager::exposeParameter(const std::string& name, const std::string& path, bool isPublic) {
    VyxScopedLock lock(m_lock);
    VyxData* entry = findFirst(path);
    if (entry == nullptr || !entry->parameter) {
        VYX_PARAMETERclient->traces(VyxSeverity::Warning,
                                    "Expose parameter not possible! Parameter " + path + " not found to expose!.");
        return;
    }
    // This check keeps each table to parameters of its own visibility, which is why
    // setExposedParameter need not test it again.
    if (entry->parameter->isPublic() != isPublic) {
        VYX_PARAMETERclient->traces(
            VyxSeverity::Warning, std::string("Expose parameter not possible! Parameter public/private mismatch !!."));
        return;
    }
    // The first exposure under a name creates its list. Exposing the same parameter twice stores
    // it twice, and each copy needs its own unExposeParameter call.
    table(isPublic).names[name].push_back(entry->parameter);
}

void VyxParameterMananager::unExposeParameter(const std::string& name, const std::string& path, bool isPublic) {
    VyxScopedLock lock(m_lock);
    VyxData* entry = findFirst(path);
    if (entry == nullptr || !entry->parameter) {
        VYX_PARAMETERclient->traces(VyxSeverity::Warning,
                                    "UnExpose parameter not possible! Parameter " + path + " not found to expose!.");
        return;
    }
    if (entry->parameter->isPublic() != isPublic) {
        VYX_PARAMETERclient->traces(VyxSeverity::Warning,
                                    std::string("UnExpose parameter not possible! Parameter rights mismatch !!."));
        return;
    }
    auto& names = table(isPublic).names;
    auto it = names.find(name);
    if (it == names.end()) return;
    auto& list = it->second;
    // The search compares parameter pointers and removes one occurrence only: after two exposures
    // under this name, one call leaves the parameter still exposed.
    auto found = std::find(list.begin(), list.end(), entry->parameter);
    if (found == list.end()) return;
    list.erase(found);
    // Dropping the empty name keeps the rule that a listed name has at least one parameter.
    if (list.empty()) names.erase(it);
}

}  // namespace Vyx::Cre
