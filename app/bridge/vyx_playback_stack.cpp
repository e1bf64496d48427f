/*
 * Turns the engine's asynchronous reports into results that callers can await, and manages the
 * named stacks those reports belong to. The factory creates a native stack, and
 * VyxPlaybackStack::create registers three ports for it. The engine posts record addresses to
 * these ports; the callbacks copy each record, release it and publish the copy to listeners. A
 * load or a project removal listens first, then calls the engine, and ends with the matching
 * report, a refusal or a time limit. Other calls finish with the engine's direct answer.
 */
#include "bridge/vyx_playback_stack.h"

#include <cstring>
#include <set>

#include "bridge/di_logger.h"
#include "bridge/vyx_platform.h"

namespace lw {

namespace {

// One request waiting for an engine report: completes once, by report, refusal or time
// limit, and then stops listening.
template <class T>
struct ReportWait {
    // Also serves as the done flag: complete and fail both ask it whether an outcome is already
    // set.
    Completer<T> completer;
    Subscription subscription;
    Timer timer;

    // Stops both sources of a later outcome. A refused request calls this and then fail, which
    // calls it again, so both cancels have to tolerate a second call.
    void end() {
        subscription.cancel();
        timer.cancel();
    }
    void complete(T value) {
        // The first outcome wins: if the time limit has already failed the request, a report that
        // comes afterwards changes nothing.
        if (completer.isCompleted()) {
            return;
        }
        // Listening stops before the result is handed out, so code that runs because of the
        // completion finds this request's listener and timer already cancelled.
        end();
        completer.complete(std::move(value));
    }
    void fail(std::exception_ptr error) {
        if (completer.isCompleted()) {
            return;
        }
        end();
        completer.completeError(error);
    }
};

// Takes the shared pointer by value so that the coroutine frame owns the wait. The report listener
// and the timer hold only weak pointers, so without this owner the wait would be gone as soon as
// the requesting function returned.
template <class T>
Task<T> awaitReport(std::shared_ptr<ReportWait<T>> wait) {
    co_return co_await wait->completer;
}

std::exception_ptr engineError(const std::string& text) { return std::make_exception_ptr(VyxException(text)); }

// Builds the same text as vyxCheck but returns the exception instead of throwing it, so a refusal
// reaches the caller through the awaited task.
std::exception_ptr apiError(const std::string& label, VyxNativeApiCallResult result) {
    return std::make_exception_ptr(VyxApiErrorException("API call error (" + label + "): " + toString(result)));
}

// The text says seconds, so kReportTimeLimit has to be a duration counted in seconds.
std::string timeLimitText() {
    return "no report within " + std::to_string(VyxPlaybackStack::kReportTimeLimit.count()) + " s";
}

// The null test comes first because strlen must not be given null. The returned string owns its
// characters and stays valid after the engine's record is released.
std::string reportText(const char* text) {
    return text == nullptr ? std::string() : vyxDecodeUtf8Lenient(text, std::strlen(text));
}

VyxPlaybackState stateFromCode(std::int32_t code) {
    // The engine sends 0 to 3; anything else is no state the App knows.
    return code >= 0 && code <= 4 ? static_cast<VyxPlaybackState>(code) : VyxPlaybackState::undefined;
}

// Ports carry addresses as signed 64-bit numbers. The pointer made here is good only until the
// matching release call for that record.
template <class T>
T* recordAt(std::int64_t address) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

}  // namespace

std::string VyxPlaybackStackPlaybackState::toString() const {
    return "VyxPlaybackStackPlaybackState uuid:{" + uuid.toString() + "}, playback:{" + std::to_string(playback) +
           "}, selected:{" + (selected ? "true" : "false") + "}, state:{" + lw::toString(state) + "}";
}

// ---- callbacks -----------------------------------------------------------------------------

VyxNativePlaybackStackCallbacks::VyxNativePlaybackStackCallbacks(std::uintptr_t registry) : m_registry(registry) {
    // A message holds just the address of a record the engine allocated, so dropping the number
    // would leak the record. These handlers capture nothing and do not depend on this object still
    // existing.
    m_projectPort.onUndelivered([](const VyxPortValue& message) {
        if (const auto* address = std::get_if<std::int64_t>(&message); address != nullptr && *address != 0) {
            VyxNativeRuntimeIntegration::releaseLoadProjectResult(static_cast<std::uint64_t>(*address));
        }
    });
    // A pages message is a pair of address and record count. The address alone is enough to free
    // the whole array, so the count is not read here.
    m_pagesPort.onUndelivered([](const VyxPortValue& message) {
        const auto* pair = std::get_if<std::vector<std::int64_t>>(&message);
        if (pair != nullptr && pair->size() == 2 && (*pair)[0] != 0) {
            VyxNativeRuntimeIntegration::releaseLoadPagesResult(static_cast<std::uint64_t>((*pair)[0]));
        }
    });
    m_statePort.onUndelivered([](const VyxPortValue& message) {
        if (const auto* address = std::get_if<std::int64_t>(&message); address != nullptr && *address != 0) {
            VyxNativeRuntimeIntegration::releasePlaybackState(static_cast<std::uint64_t>(*address));
        }
    });
}

// The stack owns this object, so a shared pointer back to it would form a cycle and keep both
// alive for good.
VyxPlaybackStackCallbacks::VyxPlaybackStackCallbacks(std::weak_ptr<VyxPlaybackStack> stack, std::uintptr_t registry)
    : m_stack(std::move(stack)), m_native(registry) {}

// Gives the engine the three port numbers and then starts listening. A zero registry handle throws
// before anything is registered. The listeners capture this, so the object has to stay at one
// address, which the stack's unique_ptr ensures.
void VyxPlaybackStackCallbacks::registerCallbacks() {
    if (m_native.registry() == 0) {
        throw VyxException("Register reporting callbacks failed");
    }
    VyxNativeRuntimeIntegration::registerReportingCallbacks(m_native.registry(), m_native.projectPort().nativePort(),
                                                            m_native.pagesPort().nativePort(),
                                                            m_native.playbackStatePort().nativePort());
    m_projectListening = m_native.projectPort().listen([this](const VyxPortValue& m) { onProjectMessage(m); });
    m_pagesListening = m_native.pagesPort().listen([this](const VyxPortValue& m) { onPagesMessage(m); });
    m_stateListening =
        m_native.playbackStatePort().listen([this](const VyxPortValue& m) { onPlaybackStateMessage(m); });
}

// Only sets a flag: the ports and subscriptions stay, and the message handlers then free each
// arriving record without publishing it.
void VyxPlaybackStackCallbacks::dispose() { m_disposed = true; }

void VyxPlaybackStackCallbacks::onProjectMessage(const VyxPortValue& message) {
    const auto* address = std::get_if<std::int64_t>(&message);
    // Without a non-zero address there is no record to read or free.
    if (address == nullptr || *address == 0) {
        return;
    }
    // A copy that arrives after disposal is still ours to free.
    if (m_disposed) {
        VyxNativeRuntimeIntegration::releaseLoadProjectResult(static_cast<std::uint64_t>(*address));
        return;
    }
    const auto* record = recordAt<const VyxNativeApiLoadProjectResult>(*address);
    VyxPlaybackStackLoadProjectResult result;
    // Every field is copied before the release below, because the record's text pointers are
    // invalid after it.
    result.stack = m_stack.lock();
    result.uuid = VyxUuid::fromBytes(record->uuid);
    result.projectId = reportText(record->projectId);
    result.path = reportText(record->path);
    result.loaded = record->loaded != 0;
    result.success = record->success != 0;
    // The error stays unset when a failure comes without text; the waiting requests then fall back
    // to the word "Error".
    if (!result.success && record->error != nullptr) {
        result.error = reportText(record->error);
    }
    VyxNativeRuntimeIntegration::releaseLoadProjectResult(static_cast<std::uint64_t>(*address));
    // With the stack gone nothing is published, but the record has already been freed above.
    if (result.stack) {
        onProjectLoaded.add(std::move(result));
    }
}

void VyxPlaybackStackCallbacks::onPagesMessage(const VyxPortValue& message) {
    const auto* pair = std::get_if<std::vector<std::int64_t>>(&message);
    if (pair == nullptr || pair->size() != 2 || (*pair)[0] == 0) {
        return;
    }
    if (m_disposed) {
        VyxNativeRuntimeIntegration::releaseLoadPagesResult(static_cast<std::uint64_t>((*pair)[0]));
        return;
    }
    // One message can carry several pages: a count of 3 publishes three reports, one for each
    // record in the array, and is followed by a single release.
    const std::int64_t address = (*pair)[0];
    const std::int64_t count = (*pair)[1];
    const auto* records = recordAt<const VyxNativeApiLoadPagesResult>(address);
    VyxPlaybackStackPtr stack = m_stack.lock();
    // If the stack no longer exists the loop does not run at all, yet the array is still released
    // after it.
    for (std::int64_t i = 0; i < count && stack; ++i) {
        VyxPlaybackStackLoadPageResult result;
        result.stack = stack;
        result.uuid = VyxUuid::fromBytes(records[i].uuid);
        result.loaded = records[i].loaded != 0;
        result.success = records[i].success != 0;
        if (!result.success && records[i].error != nullptr) {
            result.error = reportText(records[i].error);
        }
        onPageLoaded.add(std::move(result));
    }
    // The release waits until the loop is over because each round reads directly from the array.
    VyxNativeRuntimeIntegration::releaseLoadPagesResult(static_cast<std::uint64_t>(address));
}

void VyxPlaybackStackCallbacks::onPlaybackStateMessage(const VyxPortValue& message) {
    const auto* address = std::get_if<std::int64_t>(&message);
    if (address == nullptr || *address == 0) {
        return;
    }
    if (m_disposed) {
        VyxNativeRuntimeIntegration::releasePlaybackState(static_cast<std::uint64_t>(*address));
        return;
    }
    const auto* record = recordAt<const VyxNativeApiPlaybackState>(*address);
    VyxPlaybackStackPlaybackState result;
    result.uuid = VyxUuid::fromBytes(record->uuid);
    result.selected = record->selected != 0;
    result.state = stateFromCode(record->state);
    // The pointer is kept as a plain number, the form in which playback handles are passed around
    // here, and is not dereferenced.
    result.playback = reinterpret_cast<std::uintptr_t>(record->playback);
    result.stack = m_stack.lock();
    VyxNativeRuntimeIntegration::releasePlaybackState(static_cast<std::uint64_t>(*address));
    if (result.stack) {
        onPlaybackState.add(std::move(result));
    }
}

// ---- channel strip ------------------------------------------------------------------------------

VyxNativeApiCallResult VyxChannelStrip::setVolume(const VyxPlayback& playback, std::uint32_t fadeMs, double volume) {
    // The order changes on the way: this method takes the fade before the volume, the native call
    // the volume before the fade. Both are numbers that convert silently, so a swap would still
    // compile: volume 0.5 with a fade of 200 ms would become volume 200 with a fade of 0.
    return m_nativeChannelStrip.setVolume(playback.handle(), volume, fadeMs);
}

VyxNativeApiCallResult VyxChannelStrip::setLayerVolume(const VyxPlayback& playback, std::uint32_t layer,
                                                       double volume) {
    // Nothing throws on a refusal here, so the caller has to look at the returned result.
    return m_nativeChannelStrip.setLayerVolume(playback.handle(), layer, volume);
}

// ---- stack ------------------------------------------------------------------------------------------

VyxPlaybackStack::VyxPlaybackStack(std::string stackName, std::uintptr_t handle)
    : name(std::move(stackName)), m_nativeStack(makeHandle(handle)) {}

// Works in two steps because the callbacks need a weak pointer to the stack, which exists only
// once a shared pointer owns it. If the registry handle is refused, the half-built stack is
// dropped with the exception.
VyxPlaybackStackPtr VyxPlaybackStack::create(std::string name, std::uintptr_t handle) {
    VyxPlaybackStackPtr stack(new VyxPlaybackStack(std::move(name), handle));
    VyxNativeAnswer<std::uintptr_t> registry = stack->m_nativeStack.getCallbackRegistryHandle();
    if (registry.result != VyxNativeApiCallResult::success) {
        throw VyxApiErrorException("API call error(Stack.getCallbackRegistryHandle): " + toString(registry.result));
    }
    stack->m_callbacks = std::make_unique<VyxPlaybackStackCallbacks>(stack, registry.value);
    stack->m_callbacks->registerCallbacks();
    return stack;
}

void VyxPlaybackStack::trace(const std::string& message) const {
    DILogger::instance().log(*this, DILoggerLevel::trace, message);
}
void VyxPlaybackStack::error(const std::string& message) const {
    DILogger::instance().log(*this, DILoggerLevel::error, message);
}

// Asks the engine for the handle on first use and keeps the object afterwards. A refusal stores
// nothing, so the next call asks again. The reference lives no longer than the stack.
VyxChannelStrip& VyxPlaybackStack::channelStrip() {
    if (!m_channelStrip) {
        VyxNativeAnswer<std::uintptr_t> answer = m_nativeStack.getChannelStripHandle();
        if (answer.result != VyxNativeApiCallResult::success) {
            throw VyxApiErrorException("API call error (Stack.getChannelStripHandle): Result: " +
                                       toString(answer.result));
        }
        m_channelStrip = std::make_unique<VyxChannelStrip>(answer.value);
    }
    return *m_channelStrip;
}

// Fetched on first use and kept, in the same way as the channel strip.
VyxParameters& VyxPlaybackStack::parameters() {
    if (!m_parameters) {
        VyxNativeAnswer<std::uintptr_t> answer = m_nativeStack.getParametersHandle();
        if (answer.result != VyxNativeApiCallResult::success) {
            throw VyxApiErrorException("API call error(Stack.getParametersHandle): " + toString(answer.result));
        }
        m_parameters = std::make_unique<VyxParameters>(answer.value);
    }
    return *m_parameters;
}

// An ordinary function, not a coroutine: the engine has been called by the time the task is
// returned. Reports are matched by exact path, so two requests waiting for the same path on this
// stack both end with the first report that carries it.
Task<std::shared_ptr<VyxProject>> VyxPlaybackStack::loadProject(std::string path) {
    using Wait = ReportWait<std::shared_ptr<VyxProject>>;
    // shared_from_this throws unless a shared pointer owns the stack, which create provides. This
    // line is outside the try block, so an exception here reaches the caller directly and not
    // through the task.
    VyxRegistries::instance().ensureProjectListening(shared_from_this());
    auto wait = std::make_shared<Wait>();
    std::weak_ptr<Wait> weak = wait;
    // Subscribes before the engine is called, so that no report can be missed. The wait owns the
    // subscription and thereby the listener; a strong pointer in the capture would close a cycle.
    // The path is captured by copy because the parameter is gone when the report comes.
    wait->subscription =
        m_callbacks->onProjectLoaded.listen([weak, path](const VyxPlaybackStackLoadProjectResult& report) {
            auto w = weak.lock();
            if (!w || report.path != path) {
                return;
            }
            if (report.success) {
                std::shared_ptr<VyxProject> project = VyxProject::withId(report.projectId, report.stack);
                // The uuid is set before the request completes, so the awaiting caller receives a
                // project that already has it.
                project->initializeUuid(report.uuid);
                report.stack->trace("loadedProject sucess path:" + path + ", project:{" + project->toString() + "}");
                w->complete(project);
            } else {
                // The engine's text rarely names what failed; the path does.
                w->fail(engineError("Engine error (loadProject): " + report.error.value_or("Error") + ", path:{" +
                                    path + "}"));
            }
        });
    // Without this limit a request whose report never arrives would wait forever. It runs from
    // before the native call.
    wait->timer.start(kReportTimeLimit, [weak, path] {
        if (auto w = weak.lock()) {
            w->fail(engineError("Engine error (loadProject): " + timeLimitText() + ", path:{" + path + "}"));
        }
    });

    trace("loadProject path:" + path + "}");
    try {
        const VyxNativeApiCallResult result = m_nativeStack.loadProject(path);
        if (result != VyxNativeApiCallResult::success) {
            // A refused load gets no report; a later report for the path must not
            // complete this request.
            wait->end();
            error("loadProject result:" + toString(result) + ", path:{" + path + "}");
            wait->fail(apiError("Stack.loadProject", result));
        }
    } catch (...) {
        // An exception from the native call becomes the task's failure, so the caller handles it
        // in the same place as a refusal or a failed report.
        wait->fail(std::current_exception());
    }
    return awaitReport(wait);
}

// Follows loadProject but matches reports by project id. The result is never false: every outcome
// other than success arrives as an exception.
Task<bool> VyxPlaybackStack::removeProjectById(std::string projectId) {
    using Wait = ReportWait<bool>;
    VyxRegistries::instance().ensureProjectListening(shared_from_this());
    auto wait = std::make_shared<Wait>();
    std::weak_ptr<Wait> weak = wait;
    wait->subscription =
        m_callbacks->onProjectLoaded.listen([weak, projectId](const VyxPlaybackStackLoadProjectResult& report) {
            auto w = weak.lock();
            if (!w || report.projectId != projectId) {
                return;
            }
            if (report.success) {
                w->complete(true);
            } else {
                w->fail(engineError("Engine error (removeProjectById): " + report.error.value_or("Error")));
            }
        });
    wait->timer.start(kReportTimeLimit, [weak, projectId] {
        if (auto w = weak.lock()) {
            w->fail(engineError("Engine error (removeProjectById): " + timeLimitText() + ", id:{" + projectId + "}"));
        }
    });

    trace("removeProjectById id:" + projectId);
    try {
        const VyxNativeApiCallResult result = m_nativeStack.removeProjectById(projectId);
        if (result != VyxNativeApiCallResult::success) {
            // Listening ends before the refusal is logged, as in loadProject.
            wait->end();
            error("removeProjectById result:" + toString(result) + " id:" + projectId);
            wait->fail(apiError("Stack.removeProjectById", result));
        }
    } catch (...) {
        wait->fail(std::current_exception());
    }
    return awaitReport(wait);
}

// Answers at once from the engine's list, in the engine's order. Known page objects are reused, so
// other holders of a page see the same object: with three records of which two are known, one new
// page is made.
std::vector<std::shared_ptr<VyxPage>> VyxPlaybackStack::getLoadedPagesByProject(const VyxUuid& project) {
    VyxNativeAnswer<std::vector<VyxNativeModelId>> answer = m_nativeStack.getLoadedPagesByProject(project);
    vyxCheck(answer.result, "Stack.getLoadedPagesByProject");
    const VyxPlaybackStackPtr self = shared_from_this();
    std::vector<std::shared_ptr<VyxPage>> pages;
    for (const VyxNativeModelId& record : answer.value) {
        std::shared_ptr<VyxPage> page = VyxPage::findByPath(record.path, self);
        if (!page) {
            page = VyxPage::fromPath(record.path, self);
        }
        // A uuid the page already has is kept; only a page without one takes it from the record.
        if (!page->uuid()) {
            page->initializeUuid(record.uuid);
        }
        pages.push_back(page);
    }
    return pages;
}

// Succeeds only as a whole: one failed page fails the request, and nothing here unloads the pages
// that did load. The pages come back in the order of their reports, so a request for A, B, C
// reported as C, A, B yields C, A, B.
Task<std::vector<std::shared_ptr<VyxPage>>> VyxPlaybackStack::loadPages(std::vector<VyxPageLocation> locations) {
    using Pages = std::vector<std::shared_ptr<VyxPage>>;
    // The collected pages live in the wait because the listener fills them over several separate
    // reports. The reported set lets the time limit tell which pages are still outstanding.
    struct Wait : ReportWait<Pages> {
        Pages results;
        std::set<VyxUuid> reported;
    };
    auto wait = std::make_shared<Wait>();
    // With no locations no report could ever match and the request would run into the time limit,
    // so it completes here with an empty list and the engine is not asked.
    if (locations.empty()) {
        wait->complete({});
        return awaitReport<Pages>(wait);
    }
    for (const VyxPageLocation& location : locations) {
        trace("loadPages location:{" + location.toString());
    }
    VyxRegistries::instance().ensurePageListening(shared_from_this());

    std::weak_ptr<Wait> weak = wait;
    wait->subscription =
        m_callbacks->onPageLoaded.listen([weak, locations](const VyxPlaybackStackLoadPageResult& report) {
            auto w = weak.lock();
            if (!w) {
                return;
            }
            // The stream carries reports for all pages of this stack, including those of other
            // requests, so only the requested uuids count.
            auto requested = std::find_if(locations.begin(), locations.end(),
                                          [&](const VyxPageLocation& l) { return l.uuid == report.uuid; });
            if (requested == locations.end()) {
                return;
            }
            // A failure comes with loaded false: look at success first, or the failure would
            // be taken for a removal and the request would never end.
            if (!report.success) {
                w->fail(engineError("Engine error (loadPages): " + report.error.value_or("Error") + ", page:{" +
                                    report.uuid.toString() + "}, path:{" + requested->path + "}"));
                return;
            }
            // A successful report with loaded false tells of a removal and does not count towards
            // this load.
            if (!report.loaded) {
                return;
            }
            w->results.push_back(VyxPage::withUuid(report.uuid, report.stack));
            w->reported.insert(report.uuid);
            // For three locations the first two accepted reports only add their page; the third
            // brings the size to 3 and completes the request.
            if (w->results.size() == locations.size()) {
                w->complete(w->results);
            }
        });
    wait->timer.start(kReportTimeLimit, [weak, locations] {
        auto w = weak.lock();
        if (!w) {
            return;
        }
        // Names just the pages without an accepted report: if A and C of A, B, C have come in, the
        // error text lists only B with its path.
        std::string missing;
        for (const VyxPageLocation& location : locations) {
            if (w->reported.count(location.uuid) == 0) {
                missing += (missing.empty() ? "" : ", ") + std::string("page:{") + location.uuid.toString() +
                           "}, path:{" + location.path + "}";
            }
        }
        w->fail(engineError("Engine error (loadPages): " + timeLimitText() + ", " + missing));
    });

    try {
        std::vector<VyxNativePageLocation> native;
        native.reserve(locations.size());
        for (const VyxPageLocation& location : locations) {
            native.push_back(VyxNativePageLocation{location.path, location.uuid});
        }
        const VyxNativeApiCallResult result = m_nativeStack.loadPages(native);
        if (result != VyxNativeApiCallResult::success) {
            wait->end();
            // Each location gets its own log line, while the caller receives one error for the
            // whole request.
            for (const VyxPageLocation& location : locations) {
                error("loadPages result:" + toString(result) + ", location:{" + location.toString());
            }
            wait->fail(apiError("Stack.loadPages", result));
        }
    } catch (...) {
        wait->fail(std::current_exception());
    }
    return awaitReport<Pages>(wait);
}

Task<bool> VyxPlaybackStack::removePages(std::vector<VyxUuid> pages) {
    // An empty list counts as done without a call to the engine.
    if (pages.empty()) {
        co_return true;
    }
    std::string list;
    for (const VyxUuid& uuid : pages) {
        trace("removePages uuid:{" + uuid.toString() + "}");
        list += (list.empty() ? "" : ", ") + uuid.toString();
    }
    const VyxNativeApiCallResult result = m_nativeStack.removePages(pages);
    if (result != VyxNativeApiCallResult::success) {
        error("removePages result:" + toString(result) + " uuids:[" + list + "]");
        // The result is known to be a refusal here, so this always throws and the pages are not
        // marked as removed.
        vyxCheck(result, "Stack.removePages");
    }
    // The engine has let the pages go when the call returns, but its report reaches this
    // thread a turn later: a playback asked for a page in between would be refused, so the
    // pages count as unloaded now and the next user loads them again.
    VyxRegistries::instance().markPagesRemoved(shared_from_this(), pages);
    co_return true;
}

// Returns the engine's handle as a bare number. The stack keeps no record of it, so the caller has
// to hold on to it for later calls such as destroyPlayback. The second trace line is missing from
// the log when the engine refuses.
std::uintptr_t VyxPlaybackStack::createPlayback(const VyxUuid& page) {
    trace("createPlayback for uuid:{" + page.toString() + "}");
    VyxNativeAnswer<std::uintptr_t> answer = m_nativeStack.createPlayback(page);
    vyxCheck(answer.result, "Stack.createPlayback");
    trace("createPlayback for uuid:{" + page.toString() + "} created:{" + std::to_string(answer.value) + "}");
    return answer.value;
}

bool VyxPlaybackStack::destroyPlayback(const VyxPlayback& playback) {
    trace("destroyPlayback {" + playback.toString() + "}");
    VyxNativeAnswer<std::uintptr_t> answer = m_nativeStack.destroyPlayback(playback.handle());
    vyxCheck(answer.result, "Stack.destroyPlayback");
    // The engine answers with a handle, and getting the same one back means the playback was not
    // destroyed: for handle 7, an answer of 0 gives true and an answer of 7 gives false.
    return answer.value != playback.handle();
}

void VyxPlaybackStack::triggerPlayback(const VyxPlayback& playback) {
    // An invalid playback is skipped silently, without a trace line or an exception. The select,
    // unselect and destroy calls here pass the handle on without this test.
    if (!playback.valid()) {
        return;
    }
    trace("triggerPlayback {" + playback.toString() + "}");
    vyxCheck(m_nativeStack.triggerPlayback(playback.handle()), "Stack.triggerPlayback");
}

void VyxPlaybackStack::selectPageAdaptive(const VyxPagePlayback& playback, bool fast,
                                          const std::optional<std::vector<double>>& layerVolumes) {
    trace("selectPageAdaptive {" + playback.toString() + "}");
    // The optional goes through unchanged, so leaving the layer volumes out is a different request
    // from passing an empty list.
    vyxCheck(m_nativeStack.selectPageAdaptive(playback.handle(), fast, layerVolumes), "Stack.selectPageAdaptive");
}

void VyxPlaybackStack::unSelectPageAdaptive(const VyxPagePlayback& playback) {
    trace("unSelectPageAdaptive {" + playback.toString() + "}");
    vyxCheck(m_nativeStack.unSelectPageAdaptive(playback.handle()), "Stack.unSelectPageAdaptive");
}

void VyxPlaybackStack::selectPageInstant(const VyxPagePlayback& playback, std::uint32_t fadeMs,
                                         const std::vector<double>& layerVolumes) {
    trace("selectPageInstant {" + playback.toString() + "}");
    // Unlike the adaptive form, this one needs a list of layer volumes and an explicit fade time
    // in milliseconds.
    vyxCheck(m_nativeStack.selectPageInstant(playback.handle(), fadeMs, layerVolumes), "Stack.selectPageInstant");
}

void VyxPlaybackStack::unSelectPageInstant(const VyxPagePlayback& playback, std::uint32_t fadeMs) {
    trace("unSelectPageInstant {" + playback.toString() + "}");
    vyxCheck(m_nativeStack.unSelectPageInstant(playback.handle(), fadeMs), "Stack.unSelectPageInstant");
}

// Takes the volume first, the reverse of VyxChannelStrip::setVolume. A refusal is returned, not
// thrown, so the caller has to check it.
VyxNativeApiCallResult VyxPlaybackStack::setVolume(double volume, std::uint32_t fadeMs) {
    return m_nativeStack.setVolume(volume, fadeMs);
}

// ---- factory ------------------------------------------------------------------------------------------

VyxPlaybackStackPtr VyxPlaybackStackFactory::create(const std::string& name, bool linked) {
    // The name is tested before the engine is called, so a duplicate leaves no native stack
    // behind.
    if (m_stacks.count(name) != 0) {
        throw VyxException("Stack identified by symbol '" + name + "' already exists.");
    }
    VyxNativeAnswer<std::uintptr_t> answer = m_nativeFactory.create(linked);
    vyxCheck(answer.result, "Factory.create");
    VyxPlaybackStackPtr stack = VyxPlaybackStack::create(name, answer.value);
    // The native handle is stored beside the stack because destroy needs it. The shared pointer
    // keeps the stack alive until then, even if no caller holds it.
    m_stacks.emplace(name, std::make_pair(stack, answer.value));
    return stack;
}

// An unknown name gives a null pointer, which the caller has to test for.
VyxPlaybackStackPtr VyxPlaybackStackFactory::get(const std::string& name) const {
    auto it = m_stacks.find(name);
    return it == m_stacks.end() ? nullptr : it->second.first;
}

void VyxPlaybackStackFactory::destroy(const std::string& name) {
    auto it = m_stacks.find(name);
    if (it == m_stacks.end()) {
        return;
    }
    // This copy keeps the stack alive until the function ends, past the erase that drops the map's
    // own pointer.
    VyxPlaybackStackPtr stack = it->second.first;
    // Disposal comes before the native destroy, so reports that arrive during or after it are
    // freed and not published. The playbacks are likewise invalidated while the native stack still
    // exists.
    it->second.first->callbacks().dispose();
    VyxRegistries::instance().invalidatePlaybacks(stack);
    VyxNativeAnswer<std::uintptr_t> answer = m_nativeFactory.destroy(it->second.second);
    // A refusal throws before the erase, so the entry stays, its name remains taken and destroy
    // can be called for it again.
    vyxCheck(answer.result, "Factory.destroy");
    m_stacks.erase(it);
}

}  // namespace lw
