#pragma once

// The model classes: the root model, projects, pages, modules and patterns. See
// vyx_base.h for ownership (strong parent links; destroy() before release) and
// threading (no locks; built on one thread, read-only afterwards).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/vyx_base.h"
#include "model/vyx_loop.h"
#include "model/vyx_settings_containers.h"

namespace Vyx::Cre {

class VyxBank;
class VyxBankFile;
class VyxSourceReader;

class VyxModel : public VyxBase {
public:
    VyxModel();
    explicit VyxModel(const VyxUuid& uuid);
};

class VyxProject : public VyxBase,
                   public VyxPluginsContainer,
                   public VyxParameterContainer,
                   public VyxLuaScriptContainer,
                   public VyxChannelStripContainer {
public:
    VyxProject();
    explicit VyxProject(const VyxUuid& uuid);

    // A project's id names its folder too, so it is kept as the path as well.
    void setId(const std::string& id) override;
};

class VyxPage : public VyxBase,
                public VyxPluginsContainer,
                public VyxParameterContainer,
                public VyxLuaScriptContainer,
                public VyxChannelStripContainer {
public:
    VyxPage();
    explicit VyxPage(const VyxUuid& uuid);

    virtual int32_t getPriority() const { return m_priority; }
    virtual void setPriority(int32_t priority) { m_priority = priority; }

private:
    int32_t m_priority = 0;
};

class VyxPattern;

class VyxModule : public VyxBase,
                  public VyxPluginsContainer,
                  public VyxParameterContainer,
                  public VyxLuaScriptContainer,
                  public VyxChannelStripContainer,
                  public VyxLayerMappingsContainer {
public:
    VyxModule();
    explicit VyxModule(const VyxUuid& uuid);

    // The module's own layer patterns (the mapping with an empty pattern id).
    std::vector<std::shared_ptr<VyxPattern>> getModuleLayers() const;
    // The layer patterns that accompany one main pattern, with their layer numbers
    // 1..9.
    std::vector<std::pair<int32_t, std::shared_ptr<VyxPattern>>> getAllLayers(
        const std::shared_ptr<VyxPattern>& mainPattern) const;
};

class VyxPattern : public VyxBase,
                   public VyxPluginsContainer,
                   public VyxParameterContainer,
                   public VyxChannelStripContainer {
public:
    enum PatternType : int32_t { Intro = 0, Main = 1, Layer = 2, Outro = 3 };

    VyxPattern();
    explicit VyxPattern(const VyxUuid& uuid);

    // A new reader over the pattern's clip, owned by the caller; null without a bank.
    virtual VyxSourceReader* createReader() const;
    // The first child: the bank object naming the pattern's clip.
    std::shared_ptr<VyxBank> getBank() const;

    PatternType getPatternType() const { return m_patternType; }
    void setPatternType(PatternType type) { m_patternType = type; }

    const VyxLoop& getLoop() const { return m_loop; }
    void setLoop(const VyxLoop& loop) { m_loop = loop; }

    const VyxRegions& getInRegions() const { return m_inRegions; }
    VyxRegions& getInRegions() { return m_inRegions; }
    const VyxRegions& getOutRegions() const { return m_outRegions; }
    VyxRegions& getOutRegions() { return m_outRegions; }
    const VyxAllowZones& getAllowZones() const { return m_allowZones; }
    VyxAllowZones& getAllowZones() { return m_allowZones; }

private:
    PatternType m_patternType = Main;
    VyxLoop m_loop;
    VyxRegions m_inRegions;
    VyxRegions m_outRegions;
    VyxAllowZones m_allowZones;
};

// Link a child below its parent: the parent adds the child, and only when it was
// accepted does the child point back at the parent.
bool add(const std::shared_ptr<VyxProject>& project, const std::shared_ptr<VyxPage>& page);
bool add(const std::shared_ptr<VyxPage>& page, const std::shared_ptr<VyxModule>& module);
bool add(const std::shared_ptr<VyxModule>& module, const std::shared_ptr<VyxPattern>& pattern);
bool add(const std::shared_ptr<VyxPattern>& pattern, const std::shared_ptr<VyxBankFile>& bank);

}  // namespace Vyx::Cre
