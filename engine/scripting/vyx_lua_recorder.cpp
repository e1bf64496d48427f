/*
 * Holds back the tree changes a script call asks for and replays them on m_target afterwards.
 * While m_recording is set, a setter becomes an Action at the end of m_actions, paid for out of
 * the interpreter's memory account; otherwise it calls the target directly. apply() replays the
 * list but leaves it standing, so clear() has to run before the next call is recorded, or the old
 * actions would be applied again. getParameter() answers from the list first and from the tree
 * second, and m_treeLock lets detach() shut that second way.
 */
#include "scripting/vyx_lua_recorder.h"

#include <algorithm>
#include <stdexcept>

namespace Vyx::Cre {

namespace {

// What one kept action costs besides its texts.
constexpr size_t kActionBytes = 64;

}  // namespace

// Gives the charge back through the m_used reference, so the account has to outlive the recorder.
VyxLuaRecorder::~VyxLuaRecorder() { clear(); }

// Testing m_used against m_limit first keeps the unsigned subtraction from wrapping to a huge
// allowance. With a limit of 100 and 90 used, a request for 10 passes and one for 11 throws,
// leaving both counters unchanged.
void VyxLuaRecorder::reserve(size_t bytes) {
    if (m_used > m_limit || bytes > m_limit - m_used) throw std::runtime_error("not enough memory");
    m_used += bytes;
    m_held += bytes;
}

// Returns what was reserved, not what the list holds, so a charge whose action was never stored
// comes back too. The min keeps the shared account from wrapping below zero.
void VyxLuaRecorder::clear() {
    m_actions.clear();
    m_used -= std::min(m_held, m_used);
    m_held = 0;
}

// getParameter() holds the same lock across its tree read, so this returns only once a read in
// progress has ended; later reads while recording give 0.
void VyxLuaRecorder::detach() {
    std::lock_guard lock(m_treeLock);
    m_detached = true;
}

void VyxLuaRecorder::attach() {
    std::lock_guard lock(m_treeLock);
    m_detached = false;
}

// Reserves before it stores, so a refused action leaves the list as it was. A path of 10
// characters costs 74 bytes.
void VyxLuaRecorder::record(Kind kind, const std::string& path, float value, int fade, uint8_t index, bool fast) {
    reserve(kActionBytes + path.size());
    Action action{kind, path, value, fade, index, fast, {}};
    m_actions.push_back(std::move(action));
}

void VyxLuaRecorder::apply() {
    if (m_target == nullptr) return;
    for (const Action& action : m_actions) {
        switch (action.kind) {
            case Kind::Parameter: m_target->setParameter(action.path, action.value); break;
            case Kind::Volume: m_target->setVolume(action.path, action.value, action.fade); break;
            case Kind::Pan: m_target->setPan(action.path, action.value, action.fade); break;
            case Kind::Width: m_target->setWidth(action.path, action.value, action.fade); break;
            case Kind::Plugin:
                m_target->setPluginParameter(action.path, action.index, action.value, action.fade);
                break;
            case Kind::PluginValue:
                m_target->setPluginParameterValue(action.path, action.index, action.value, action.fade);
                break;
            case Kind::ModuleAdaptive: m_target->selectModuleAdaptive(action.path, action.fast); break;
            case Kind::ModuleInstant:
                // The fade was widened from uint16_t when it was recorded, so the cast loses
                // nothing.
                m_target->selectModuleInstant(action.path, static_cast<uint16_t>(action.fade));
                break;
            case Kind::PatternAdaptive: m_target->selectPatternAdaptive(action.path); break;
            case Kind::PatternInstant:
                m_target->selectPatternInstant(action.path, static_cast<uint16_t>(action.fade));
                break;
            case Kind::Walk: m_target->selectPatternWalkAdaptive(action.path, action.ids); break;
        }
    }
    // The record itself is released by the script thread before its next call, so the
    // render thread frees nothing here.
}

void VyxLuaRecorder::setParameter(const std::string& path, float value) {
    if (!m_recording) {
        if (m_target) m_target->setParameter(path, value);
        return;
    }
    record(Kind::Parameter, path, value);
}

// Searching from the back lets the last write win: after writing 1 and then 2 to one path, the
// script reads 2. Paths are compared as text.
float VyxLuaRecorder::getParameter(const std::string& path) {
    if (m_recording) {
        // The call's own latest write, which the tree has not seen yet.
        for (auto action = m_actions.rbegin(); action != m_actions.rend(); ++action)
            if (action->kind == Kind::Parameter && action->path == path) return action->value;
        std::lock_guard lock(m_treeLock);
        if (m_detached || m_target == nullptr) return 0.0f;
        return m_target->getParameter(path);
    }
    return m_target != nullptr ? m_target->getParameter(path) : 0.0f;
}

// The return inside leaves the setter itself, so record() is reached only while recording. It
// expands to two statements and therefore needs a braced body of its own.
#define VYX_RECORD_OR_PASS(call, ...) \
    if (!m_recording) {               \
        if (m_target) m_target->call; \
        return;                       \
    }                                 \
    record(__VA_ARGS__)

void VyxLuaRecorder::setVolume(const std::string& path, float volume, int fadeMs) {
    VYX_RECORD_OR_PASS(setVolume(path, volume, fadeMs), Kind::Volume, path, volume, fadeMs);
}

void VyxLuaRecorder::setPan(const std::string& path, float pan, int fadeMs) {
    VYX_RECORD_OR_PASS(setPan(path, pan, fadeMs), Kind::Pan, path, pan, fadeMs);
}

void VyxLuaRecorder::setWidth(const std::string& path, float width, int fadeMs) {
    VYX_RECORD_OR_PASS(setWidth(path, width, fadeMs), Kind::Width, path, width, fadeMs);
}

void VyxLuaRecorder::setPluginParameter(const std::string& path, uint8_t index, float value, int fadeMs) {
    // The index moves behind value and fade here, in the order record() takes them; a mix-up would
    // still compile, as the numbers convert silently.
    VYX_RECORD_OR_PASS(setPluginParameter(path, index, value, fadeMs), Kind::Plugin, path, value, fadeMs, index);
}

void VyxLuaRecorder::setPluginParameterValue(const std::string& path, uint8_t index, float value, int fadeMs) {
    VYX_RECORD_OR_PASS(setPluginParameterValue(path, index, value, fadeMs), Kind::PluginValue, path, value, fadeMs,
                       index);
}

void VyxLuaRecorder::selectModuleAdaptive(const std::string& path, bool fast) {
    VYX_RECORD_OR_PASS(selectModuleAdaptive(path, fast), Kind::ModuleAdaptive, path, 0.0f, 0, 0, fast);
}

void VyxLuaRecorder::selectModuleInstant(const std::string& path, uint16_t fadeMs) {
    VYX_RECORD_OR_PASS(selectModuleInstant(path, fadeMs), Kind::ModuleInstant, path, 0.0f, fadeMs);
}

void VyxLuaRecorder::selectPatternAdaptive(const std::string& path) {
    VYX_RECORD_OR_PASS(selectPatternAdaptive(path), Kind::PatternAdaptive, path);
}

void VyxLuaRecorder::selectPatternInstant(const std::string& path, uint16_t fadeMs) {
    VYX_RECORD_OR_PASS(selectPatternInstant(path, fadeMs), Kind::PatternInstant, path, 0.0f, fadeMs);
}

#undef VYX_RECORD_OR_PASS

// Written out because the ids need a charge of their own: two ids of 1 and 2 characters cost 3
// bytes plus two string objects.
void VyxLuaRecorder::selectPatternWalkAdaptive(const std::string& path, const std::vector<std::string>& ids) {
    if (!m_recording) {
        if (m_target) m_target->selectPatternWalkAdaptive(path, ids);
        return;
    }
    size_t bytes = 0;
    for (const auto& id : ids) bytes += id.size() + sizeof(std::string);
    reserve(bytes);
    record(Kind::Walk, path);
    // back() is the walk just recorded, so nothing may be added between the two lines.
    m_actions.back().ids = ids;
}

}  // namespace Vyx::Cre
