/*
 * Builds playback nodes depth-first from a model: createPlayback() makes one node with its render
 * node, and buildPlaybackRecursive() hangs the children's nodes below it. A child that fails is
 * left out while the rest of the tree stands, so a non-null result may still lack parts of the
 * model. buildParameterRecursive() is a separate pass over a finished tree and belongs before the
 * nodes' init(), which initialises the parameters it finds. destroyPlayback() undoes the tree from
 * the leaves up.
 */
#include "control/vyx_playback_builder.h"

#include <sstream>

#include "audio/vyx_audio_clip.h"
#include "audio/vyx_audio_clip_cached.h"
#include "audio/vyx_audio_hash.h"
#include "audio/vyx_reader_pool.h"
#include "audio/vyx_source_reader.h"
#include "control/vyx_playback_v2.h"
#include "dsp/vyx_plugins_builder.h"
#include "foundation/vyx_log_defines.h"
#include "model/vyx_bank.h"
#include "model/vyx_model.h"
#include "parameters/vyx_parameter_builder.h"
#include "render/vyx_playback_render_element.h"
#include "render/vyx_playback_render_pattern.h"
#include "scripting/vyx_lua_callbacks.h"
#include "scripting/vyx_lua_context.h"
#include "scripting/vyx_lua_render_adapter.h"

namespace Vyx::Cre {

namespace {

constexpr int kClipWindow = 1024;

void logicError(const std::string& text) { VYX_LOGICclient->traces(VyxSeverity::Error, text); }

std::string printed(const std::shared_ptr<VyxBase>& model) {
    std::ostringstream text;
    text << model;
    return text.str();
}

// A model that is no plug-in container yields null, which goes on to the plug-ins builder as it
// is; a null result from that builder, by contrast, fails the node.
std::shared_ptr<VyxPlugins> pluginDefinitions(const std::shared_ptr<VyxBase>& model) {
    auto* container = dynamic_cast<VyxPluginsContainer*>(model.get());
    return container != nullptr ? container->getPlugins() : nullptr;
}

}  // namespace

VyxPlaybackBuilder::VyxPlaybackBuilder(VyxParameterMananager& parameters, VyxPlaybackControlI& control,
                                       VyxRenderProcessorI* processor)
    : m_parameters(parameters), m_control(control), m_processor(processor) {}

VyxPlaybackI* VyxPlaybackBuilder::buildPlayback(const std::shared_ptr<VyxBase>& model, bool useReaderPool,
                                                bool useBankHash) const {
    if (!model) {
        logicError("Create playback with model null not possible!");
        return nullptr;
    }
    VyxPlaybackI* node = buildPlaybackRecursive(model, useReaderPool, useBankHash);
    // Reached when the top node itself could not be made; failures further down are traced where
    // they happen.
    if (node == nullptr)
        logicError("build playback recursive failed! Playback not created for model " + printed(model));
    return node;
}

VyxPlaybackI* VyxPlaybackBuilder::buildPlaybackRecursive(const std::shared_ptr<VyxBase>& model, bool useReaderPool,
                                                         bool useBankHash) const {
    if (!model) return nullptr;
    VyxPlaybackI* node = createPlayback(model, useReaderPool, useBankHash);
    if (node == nullptr) {
        // A bank gets no playback node, so meeting one among the children is expected and not
        // traced here.
        if (model->getType() != VyxBase::Type::Bank)
            logicError("buildPlaybackRecursive create playback failed for id:" + model->getId() +
                       " model:" + model->getUuid().toString());
        return nullptr;
    }
    for (const auto& child : model->getChildCollection()) {
        if (VyxPlaybackI* built = buildPlaybackRecursive(child, useReaderPool, useBankHash)) node->add(built);
    }
    return node;
}

VyxPlaybackI* VyxPlaybackBuilder::createPlayback(const std::shared_ptr<VyxBase>& model, bool useReaderPool,
                                                 bool useBankHash) const {
    if (!model) {
        logicError("createPlayback failed! No model given !");
        return nullptr;
    }
    switch (model->getType()) {
        case VyxBase::Type::Model:
            // The root gets neither plug-ins nor a script context.
            return new VyxPlaybackElementV2(model, m_control, new VyxPlaybackRenderElement(model));
        case VyxBase::Type::Project:
        case VyxBase::Type::Page:
        case VyxBase::Type::Module: {
            // The unique_ptr frees the render node if the plug-ins fail below. After release() the
            // playback node owns it, and renderNode is kept because the script context can be made
            // only once the playback node exists.
            auto render = std::make_unique<VyxPlaybackRenderElement>(model);
            auto plugins = VyxPluginsBuilder::build(pluginDefinitions(model));
            if (!plugins) {
                logicError("Create Plugins for model: " + printed(model) + " failed!");
                return nullptr;
            }
            render->setPlugins(plugins);
            VyxPlaybackRenderElement* renderNode = render.get();
            auto* node = new VyxPlaybackElementV2(model, m_control, render.release());
            renderNode->setLua(createLua(node));
            return node;
        }
        case VyxBase::Type::Pattern: {
            auto pattern = std::static_pointer_cast<VyxPattern>(model);
            // The clip comes first because the render node takes it in its constructor; a pattern
            // without a clip gets no node at all.
            VyxAudioClipI* clip = createClip(pattern, useReaderPool, useBankHash);
            if (clip == nullptr) {
                logicError("Create clip for model: " + printed(model) + " failed!");
                return nullptr;
            }
            auto render = std::make_unique<VyxPlaybackRenderPattern>(pattern, clip);
            auto plugins = VyxPluginsBuilder::build(pluginDefinitions(model));
            if (!plugins) {
                logicError("Create Plugins for model: " + printed(model) + " failed!");
                return nullptr;
            }
            render->setPlugins(plugins);
            VyxPlaybackRenderPattern* renderNode = render.get();
            auto* node = new VyxPlaybackPatternV2(model, m_control, render.release());
            renderNode->setLua(createLua(node));
            return node;
        }
        default: return nullptr;
    }
}

VyxAudioClipI* VyxPlaybackBuilder::createClip(const std::shared_ptr<VyxPattern>& pattern, bool useReaderPool,
                                              bool useBankHash) {
    // With the pool asked for but no singleton present, a plain uncached clip is made instead. A
    // singleton without a pool gives none, and that is tested before a reader is created, so no
    // reader is left over.
    VyxReaderPoolSingelton* singleton = useReaderPool ? VyxReaderPoolSingelton::instance() : nullptr;
    if (singleton != nullptr) {
        VyxReaderPool* pool = singleton->getReaderPool();
        if (pool == nullptr) return nullptr;
        VyxSourceReader* reader = pattern->createReader();
        if (reader == nullptr) return nullptr;
        auto bank = pattern->getBank();
        VyxAudioHash* hash = nullptr;
        if (useBankHash) {
            // For uuid U and id P1 the key is "U P1" followed by two spaces. The bank offset, 0
            // without a bank, and the sample size go into the hash beside it.
            const std::string key = pattern->getUuid().toString() + " " + pattern->getId() + "  ";
            hash = new VyxAudioHashBankFile(key, bank ? bank->getOffset() : 0, reader->getSampleSize());
        } else {
            hash = new VyxAudioHashDisabled("Clip:" + (bank ? bank->getClipName() : std::string()) +
                                            " ,Samples:" + std::to_string(reader->getSampleSize()));
        }
        return new VyxAudioClipCached(reader, hash, pool);
    }
    VyxSourceReader* reader = pattern->createReader();
    return reader != nullptr ? new VyxAudioClip(reader, kClipWindow) : nullptr;
}

std::shared_ptr<VyxLuaContext> VyxPlaybackBuilder::createLua(VyxPlaybackI* node) const {
    if (node == nullptr) return nullptr;
    auto context = VyxLuaFactory::createContext(node->getModel());
    // Callbacks and adapter are allocated when there is a context to take them; otherwise null is
    // returned and the node is kept without a script.
    if (context) {
        auto* callbacks = new VyxLuaCallbacksElement(node);
        callbacks->installAdapter(new VyxLuaRenderAdapter(node));
        context->installCallbacks(callbacks);
    }
    return context;
}

void VyxPlaybackBuilder::destroyPlayback(VyxPlaybackI** node) const {
    if (node == nullptr) {
        logicError("destroy playback failed! Playback not given!");
        return;
    }
    // Empties the tree first and leaves the top node for the delete. If *node is null this traces
    // an error and the delete does nothing.
    destroyPlaybackRecursive(*node);
    delete *node;
}

void VyxPlaybackBuilder::destroyPlaybackRecursive(VyxPlaybackI* node) const {
    if (node == nullptr) {
        logicError("destroy playback recursicve failed! Playback not given!");
        return;
    }
    // remove() shrinks the list, so index 0 is the next child until none is left. The child has to
    // leave the list before it is deleted, or the node's destructor would delete it again.
    while (node->count() > 0) {
        VyxPlaybackI* child = node->at(0);
        destroyPlaybackRecursive(child);
        node->remove(child);
        delete child;
    }
}

std::shared_ptr<VyxActiveParameters> VyxPlaybackBuilder::buildParameters(VyxPlaybackI* node) const {
    return VyxParameterBuilder::build(std::make_shared<VyxPlaybackParameterOwner>(node));
}

void VyxPlaybackBuilder::buildParameterRecursive(VyxPlaybackI* node) const {
    if (node == nullptr) {
        logicError("buildParameterRecursive failed! no playback given.");
        return;
    }
    auto parameters = buildParameters(node);
    // Without parameters for this node the whole subtree below it is skipped too.
    if (!parameters) return;
    node->setParameters(parameters);
    for (size_t i = 0; i < node->count(); ++i) buildParameterRecursive(node->at(i));
}

}  // namespace Vyx::Cre
