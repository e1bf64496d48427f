/*
 * Builds and logs the line that tells where an event or state was created. The constructor stores
 * a formatted source position in developer mode only; logInvocationLocation() later turns it into
 * one info line, taking the opening words and the exclusion list from the subclass. Each exclusion
 * list is a single shared vector, so a type added to it is left out for the whole process.
 */
#include "services/lw_invocation_location.h"

#include <algorithm>

#include "services/build_info.h"
#include "services/contracts.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/type_name.h"

namespace lw {

LWInvocationLocation::LWInvocationLocation(std::string label, std::source_location where) : m_label(std::move(label)) {
    if (Util::isDeveloper()) {
        m_location = formatLocation(where);
    }
}

std::string LWInvocationLocation::formatLocation(const std::source_location& where) {
    return std::string(where.function_name()) + " (" + where.file_name() + ":" + std::to_string(where.line()) + ":" +
           std::to_string(where.column()) + ")";
}

std::optional<std::string> LWInvocationLocation::getFormattedInvocationLocationLine() const {
    const std::vector<std::type_index>& excludedList = excluded();
    // The match is on the exact dynamic type: listing a base class does not exclude its
    // subclasses.
    if (std::find(excludedList.begin(), excludedList.end(), std::type_index(typeid(*this))) != excludedList.end()) {
        return std::nullopt;
    }
    std::string line;
    if (!m_label.empty()) {
        line += "[" + m_label + "] ";
    }
    return line + creationWord() + typeName(*this) + ", InvLoc: " + m_location.value_or("");
}

std::string LWInvocationLocation::toString() const { return defaultObjectText(typeid(*this)); }

void LWInvocationLocation::logInvocationLocation() const {
    if (!BuildInfoProvider::instance().codeObfuscationEnabled()) {
        Contracts::require(m_location.has_value() && !m_location->empty(), "Invocation location is missing");
    }
    if (!m_location) {
        return;
    }
    const std::optional<std::string> line = getFormattedInvocationLocationLine();
    if (line && !line->empty()) {
        Logger::instance().level(Level::info).log(*line);
    }
}

std::vector<std::type_index>& LWBaseEvent::excludedTypes() {
    // Built on the first call, so a static initialiser elsewhere can already add types, whatever
    // the initialisation order.
    static std::vector<std::type_index> types;
    return types;
}

std::vector<std::type_index>& LWBaseState::excludedTypes() {
    static std::vector<std::type_index> types;
    return types;
}

}  // namespace lw
