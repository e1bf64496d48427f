/*
 * Takes a test from a hand-built model to an installed control tree. Free functions hang
 * parameters, plug-ins and scripts on the objects of a ModelTree, and a PlaybackTree then walks
 * one of these objects once, so the model has to be complete before that constructor runs.
 * Installation ends in the constructor while init() is left to the test, which lets it look at the
 * state in between. For scripts alone, ProbedContext pairs a context with a RecordingLuaAdapter
 * and needs neither tree.
 */
#pragma once

// Builds model trees with parameters, plug-ins and scripts, and the control-side
// playback tree over them the way the playback builder and installer do: render
// nodes with their play plug-ins and script contexts first, then each node's active
// parameters, registered with a parameter manager, then the tree's initialisation.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/vyx_playback_control.h"
#include "control/vyx_playback_v2.h"
#include "dsp/vyx_plugins_builder.h"
#include "model/vyx_model.h"
#include "parameters/vyx_parameter_builder.h"
#include "parameters/vyx_parameter_manager.h"
#include "render/vyx_playback_render_element.h"
#include "render/vyx_playback_render_pattern.h"
#include "render_test_support.h"
#include "scripting/vyx_lua_callbacks.h"
#include "scripting/vyx_lua_context.h"
#include "scripting/vyx_lua_render_adapter.h"

namespace Vyx::Cre::testing {

// One target of a reference parameter. The converter is optional, so a test can write {"vol", 0};
// it then stays null and refParameter hands that null on. The index is not checked here, which
// lets tests aim outside a plug-in's layout with values such as -1.
struct DestinationSpec {
    DestinationSpec(std::string path, int32_t parameterIndex, std::shared_ptr<VyxValueConverter> valueConverter = {})
        : pluginPath(std::move(path)), index(parameterIndex), converter(std::move(valueConverter)) {}
    std::string pluginPath;
    int32_t index = 0;
    std::shared_ptr<VyxValueConverter> converter;
};

// A default of -1 stands for no default: setDefault is then not called and the model object keeps
// its initial state. With 0.75 the call is made.
inline std::shared_ptr<VyxValueParameter> valueParameter(const std::string& id, bool isPublic,
                                                         float defaultValue = -1.0f) {
    auto parameter = std::make_shared<VyxValueParameter>();
    parameter->setId(id);
    parameter->setPublic(isPublic);
    if (defaultValue != -1.0f) parameter->setDefault(defaultValue);
    return parameter;
}

// The -1 marker works as in valueParameter but has to be passed explicitly. Destinations are added
// in list order, and an empty list gives a parameter that drives nothing.
inline std::shared_ptr<VyxReferenceParameter> refParameter(const std::string& id, bool isPublic, float defaultValue,
                                                           const std::vector<DestinationSpec>& destinations) {
    auto parameter = std::make_shared<VyxReferenceParameter>();
    parameter->setId(id);
    parameter->setPublic(isPublic);
    if (defaultValue != -1.0f) parameter->setDefault(defaultValue);
    for (const auto& spec : destinations) {
        auto destination = std::make_shared<VyxParameterDestinationPluginParameterPath>();
        destination->setPluginPath(spec.pluginPath);
        destination->setPluginParameterId(spec.index);
        destination->setConverter(spec.converter);
        parameter->addDestination(destination);
    }
    return parameter;
}

// The object must be a parameter container, because the cast result is used unchecked. The list is
// created on first use, so repeated calls append to one list instead of replacing it.
inline void addParameter(const std::shared_ptr<VyxBase>& object, const std::shared_ptr<VyxParameter>& parameter) {
    auto* container = dynamic_cast<VyxParameterContainer*>(object.get());
    if (!container->getParameters()) container->setParameters(std::make_shared<VyxParameters>());
    container->getParameters()->add(parameter);
}

// Needs an object that can hold plug-ins and creates their list on demand. Plug-ins are added in
// the order of the calls, which matters to a test that fetches a play plug-in by position.
inline std::shared_ptr<VyxPlugin> addPlugin(const std::shared_ptr<VyxBase>& object, const std::string& id,
                                            int32_t pluginId) {
    auto* container = dynamic_cast<VyxPluginsContainer*>(object.get());
    if (!container->getPlugins()) container->setPlugins(std::make_shared<VyxPlugins>());
    auto plugin = std::make_shared<VyxPlugin>(id, pluginId);
    container->getPlugins()->add(plugin);
    return plugin;
}

// The error of a call that ran out of its instructions or of its time, whichever came first.
inline bool isBudgetError(const std::string& message) {
    // A substring match, so text around the message does not matter.
    return message.find("script exceeded its instruction budget") != std::string::npos ||
           message.find("script exceeded its time budget") != std::string::npos;
}

// Replaces the scripts the object had. Call it before building the PlaybackTree, since the script
// context is created from the model there.
inline void setScript(const std::shared_ptr<VyxBase>& object, const std::string& source) {
    dynamic_cast<VyxLuaScriptContainer*>(object.get())->setLuaScripts(std::make_shared<VyxLuaScripts>(source));
}

// A model tree of one project, built by id.
class ModelTree {
public:
    ModelTree() : m_project(std::make_shared<VyxProject>()) { m_project->setId("proj"); }
    // Parent links in the model are strong, so parents and children keep each other alive and
    // dropping m_project alone would not free them; destroy() takes the tree apart. Copying is
    // disabled because two copies would destroy the same project.
    ~ModelTree() { m_project->destroy(); }
    ModelTree(const ModelTree&) = delete;
    ModelTree& operator=(const ModelTree&) = delete;

    std::shared_ptr<VyxProject> project() const { return m_project; }

    std::shared_ptr<VyxPage> page(const std::string& id) {
        auto page = std::make_shared<VyxPage>();
        page->setId(id);
        add(m_project, page);
        return page;
    }

    // Static because the parent is handed in: the module joins whatever tree the page belongs to.
    static std::shared_ptr<VyxModule> module(const std::shared_ptr<VyxPage>& page, const std::string& id) {
        auto module = std::make_shared<VyxModule>();
        module->setId(id);
        add(page, module);
        return module;
    }

    // Only id and type are chosen here; everything else comes from the defaults of PatternSpec.
    static std::shared_ptr<VyxPattern> pattern(const std::shared_ptr<VyxModule>& module, const std::string& id,
                                               VyxPattern::PatternType type = VyxPattern::Main) {
        PatternSpec spec;
        spec.id = id;
        spec.type = type;
        auto pattern = makePattern(spec);
        add(module, pattern);
        return pattern;
    }

private:
    std::shared_ptr<VyxProject> m_project;
};

// The control-side playback tree over a model object and everything below it.
class PlaybackTree {
public:
    // Without a manager the parameters are still built and set on their nodes, just not
    // registered. The manager is not owned and the destructor uses it again, so it has to outlive
    // this object. All nodes and plug-ins exist before install() starts to build parameters that
    // may refer to them.
    PlaybackTree(const std::shared_ptr<VyxBase>& model, VyxPlaybackControlI& control,
                 VyxParameterMananager* manager = nullptr)
        : m_manager(manager) {
        m_root = create(model, control);
        install(m_root);
    }

    ~PlaybackTree() {
        // Undoes the set-up in reverse: deInit only if init() ran, then the parameters leave the
        // manager while their nodes still exist, and the nodes go last. Only the root is deleted
        // by hand, as the others were handed to their parents with add().
        if (m_initialised) m_root->deInit();
        uninstall(m_root);
        delete m_root;
    }

    PlaybackTree(const PlaybackTree&) = delete;
    PlaybackTree& operator=(const PlaybackTree&) = delete;

    void init() {
        m_root->init();
        m_initialised = true;
    }

    VyxPlaybackI* root() const { return m_root; }
    // An id that is not in the tree throws std::out_of_range. render(), lua() and parameter() look
    // their node up here and so behave the same.
    VyxPlaybackI* node(const std::string& id) const { return m_byId.at(id); }
    VyxPlaybackRenderI* render(const std::string& id) const { return node(id)->getRender(); }
    std::shared_ptr<VyxLuaContext> lua(const std::string& id) const { return render(id)->getLua(); }
    // A node without parameters, or without this one, yields null, so a test can ask whether a
    // parameter exists.
    std::shared_ptr<VyxActiveParameter> parameter(const std::string& nodeId, const std::string& id) const {
        auto parameters = node(nodeId)->getParameters();
        if (!parameters) return nullptr;
        for (const auto& parameter : *parameters)
            if (parameter->getId() == id) return parameter;
        return nullptr;
    }

private:
    // Builds the node of one model object and then recurses into its children. The caller takes
    // over the returned pointer, either adding it to a parent or keeping it as the root.
    VyxPlaybackI* create(const std::shared_ptr<VyxBase>& model, VyxPlaybackControlI& control) {
        VyxPlaybackI* node = nullptr;
        if (model->getType() == VyxBase::Type::Pattern) {
            auto pattern = std::static_pointer_cast<VyxPattern>(model);
            // The clip is requested 48000 beyond the loop end: a loop that ends at 96000 asks for
            // 144000.
            auto* render = new VyxPlaybackRenderPattern(pattern, fakeClip(pattern->getLoop().end + 48000));
            node = new VyxPlaybackPatternV2(model, control, render);
        } else {
            node = new VyxPlaybackElementV2(model, control, new VyxPlaybackRenderElement(model));
        }
        if (auto* container = dynamic_cast<VyxPluginsContainer*>(model.get()); container && container->getPlugins())
            node->getRender()->setPlugins(VyxPluginsBuilder::build(container->getPlugins()));
        // A null context means there is nothing to script, and the render node is left without
        // one. The callbacks and the adapter both take the node, so this has to follow its
        // creation, and the adapter goes in first so that the context receives complete callbacks.
        if (auto context = VyxLuaFactory::createContext(model)) {
            auto* callbacks = new VyxLuaCallbacksElement(node);
            callbacks->installAdapter(new VyxLuaRenderAdapter(node));
            context->installCallbacks(callbacks);
            node->getRender()->setLua(context);
        }
        // Ids must be unique within the whole tree: with a duplicate, the later node replaces the
        // earlier one in the map and node() can no longer reach it.
        m_byId[model->getId()] = node;
        // Patterns end the recursion, because what lies below them, such as bank files, gets no
        // playback node.
        if (model->getType() != VyxBase::Type::Pattern)
            for (const auto& child : *model) node->add(create(child, control));
        return node;
    }

    // Parents before children, as the installer goes through a tree.
    void install(VyxPlaybackI* node) {
        // A null or empty result leaves the node without parameters. Otherwise the list is kept on
        // the node as well, because uninstall() reads it back from there to unregister it.
        auto parameters = VyxParameterBuilder::build(std::make_shared<VyxPlaybackParameterOwner>(node));
        if (parameters && !parameters->empty()) {
            node->setParameters(parameters);
            if (m_manager != nullptr) m_manager->registerParameter(node, node->getModel(), parameters);
        }
        for (size_t i = 0; i < node->count(); ++i) install(node->at(i));
    }

    // Children before parents, the reverse of install(). Nodes without parameters were never
    // registered and are skipped.
    void uninstall(VyxPlaybackI* node) {
        for (size_t i = 0; i < node->count(); ++i) uninstall(node->at(i));
        if (m_manager != nullptr && node->getParameters()) m_manager->unRegisterParameter(node, node->getParameters());
    }

    VyxParameterMananager* m_manager;
    VyxPlaybackI* m_root = nullptr;
    std::map<std::string, VyxPlaybackI*> m_byId;
    bool m_initialised = false;
};

// An adapter that records what the script functions hand it; getParameter answers
// from a table the test fills.
class RecordingLuaAdapter : public VyxLuaAdapterI {
public:
    // One record shape serves all functions: thanks to the constructor's defaults an override
    // passes only the leading fields it needs, and the rest stay zero, false or empty.
    struct Call {
        Call(std::string callName, std::string callPath, float callValue = 0.0f, int callFade = 0, int callIndex = 0,
             bool callFast = false, std::vector<std::string> callIds = {})
            : name(std::move(callName)),
              path(std::move(callPath)),
              value(callValue),
              fade(callFade),
              index(callIndex),
              fast(callFast),
              ids(std::move(callIds)) {}
        std::string name;
        std::string path;
        float value;
        int fade;
        int index;
        bool fast;
        std::vector<std::string> ids;
    };

    void setParameter(const std::string& path, float value) override { calls.push_back({"setParameter", path, value}); }
    // The request is recorded even if the table has no entry for the path; the answer is then 0.
    float getParameter(const std::string& path) override {
        calls.push_back({"getParameter", path});
        auto it = values.find(path);
        return it != values.end() ? it->second : 0.0f;
    }
    void setVolume(const std::string& path, float v, int fade) override {
        calls.push_back({"setVolume", path, v, fade});
    }
    void setPan(const std::string& path, float v, int fade) override { calls.push_back({"setPan", path, v, fade}); }
    void setWidth(const std::string& path, float v, int fade) override { calls.push_back({"setWidth", path, v, fade}); }
    // The record takes value and fade before the index, unlike the call: ("vol", 2, 0.5, 100) is
    // stored as value 0.5, fade 100, index 2.
    void setPluginParameter(const std::string& path, uint8_t index, float v, int fade) override {
        calls.push_back({"setPluginParameter", path, v, fade, index});
    }
    void setPluginParameterValue(const std::string& path, uint8_t index, float v, int fade) override {
        calls.push_back({"setPluginParameterValue", path, v, fade, index});
    }
    void selectModuleAdaptive(const std::string& path, bool fast) override {
        calls.push_back({"selectModuleAdaptive", path, 0.0f, 0, 0, fast});
    }
    void selectModuleInstant(const std::string& path, uint16_t fade) override {
        calls.push_back({"selectModuleInstant", path, 0.0f, fade});
    }
    void selectPatternAdaptive(const std::string& path) override { calls.push_back({"selectPatternAdaptive", path}); }
    void selectPatternInstant(const std::string& path, uint16_t fade) override {
        calls.push_back({"selectPatternInstant", path, 0.0f, fade});
    }
    void selectPatternWalkAdaptive(const std::string& path, const std::vector<std::string>& ids) override {
        calls.push_back({"selectPatternWalkAdaptive", path, 0.0f, 0, 0, false, ids});
    }

    // The values a script reported with setPluginParameterValue("probe", 0, value).
    std::vector<float> probes() const {
        // Only name and path are compared, so a probe counts whatever its index or fade, and the
        // values keep the order of the calls.
        std::vector<float> result;
        for (const auto& call : calls)
            if (call.name == "setPluginParameterValue" && call.path == "probe") result.push_back(call.value);
        return result;
    }

    std::vector<Call> calls;
    std::map<std::string, float> values;
};

// A script context on its own, with a recording adapter behind its functions.
struct ProbedContext {
    // The callbacks get a null node, so no playback tree is needed and the script's calls end in
    // the adapter. The raw adapter pointer is kept for reading the calls and must not be used once
    // the context is gone.
    explicit ProbedContext(const std::string& source, const std::string& name = "page")
        : context(std::make_shared<VyxLuaContext>(name, std::make_shared<VyxLuaScripts>(source))),
          adapter(new RecordingLuaAdapter) {
        auto* callbacks = new VyxLuaCallbacksElement(nullptr);
        callbacks->installAdapter(adapter);
        context->installCallbacks(callbacks);
    }

    std::shared_ptr<VyxLuaContext> context;
    RecordingLuaAdapter* adapter;  // owned by the context's callbacks
};

}  // namespace Vyx::Cre::testing
