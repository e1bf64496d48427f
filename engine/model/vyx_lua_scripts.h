#pragma once

// The script of a project, page or module, as source text of the scripting language.

#include <string>

namespace Vyx::Cre {

class VyxLuaScripts {
public:
    VyxLuaScripts() = default;
    explicit VyxLuaScripts(std::string source) : m_source(std::move(source)) {}
    virtual ~VyxLuaScripts() = default;

    const std::string& getSource() const { return m_source; }
    void setSource(const std::string& source) { m_source = source; }

private:
    std::string m_source;
};

}  // namespace Vyx::Cre
