/*
 * Runs queued resource loads on a background thread and hands the outcome back through the command
 * object that asked for them. The manager passes a command to the worker's queue; the thread takes
 * the queue in batches and calls execute(), which calls back into the load() overload for that
 * command type. load() asks the first installed provider and stores the result or the error text
 * in the command, and completed() then tells the listeners and releases waiting threads. Providers
 * and the queue share one lock, while each command has its own for its listeners. Providers have
 * to be installed before a command runs, or its load fails.
 */
#include "resources/vyx_resource_worker.h"

#include <algorithm>

#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_stop_watch.h"
#include "model/vyx_model.h"

namespace Vyx::Cre {

namespace {

const char* const kCancelledText = "cancled loading";
const char* const kNoPagesProviderText = "No resource provider found to load pages!";
// Used when a provider reports success yet delivers no object.
const char* const kUnhandledText = "Not handled json. Parser/validation check missing!";

void traceWarning(const std::string& text) { VYX_RESOURCEclient->traces(VyxSeverity::Warning, text); }

}  // namespace

// ---- commands -------------------------------------------------------------

void VyxResourceWorker::VyxCommandBase::addListener(Listener* listener) {
    if (!listener) return;
    VyxScopedLock lock(m_commandLock);
    // A listener added twice is still told once. It has to be added before the command completes,
    // because a past completion is not repeated for latecomers.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

// Takes the lock that completed() holds during its round, so a call from another thread waits for
// that round to end; after it returns the listener is not called again.
void VyxResourceWorker::VyxCommandBase::removeListener(Listener* listener) {
    if (!listener) return;
    VyxScopedLock lock(m_commandLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void VyxResourceWorker::VyxCommandBase::completed(const std::shared_ptr<VyxCommandI>& self) {
    {
        VyxScopedLock lock(m_commandLock);
        for (Listener* listener : m_listeners) listener->completed(self);
    }
    // Set after the listener round, so a thread released from waitCompleted() also knows that the
    // listeners have finished. A listener must therefore not wait on the command it is being told
    // about.
    m_completed.store(true);
}

void VyxResourceWorker::VyxCommandBase::setError(bool error, const std::string& text) {
    m_error = error;
    m_errorText = text;
}

// Returns only after completed() has run, so the command must have been queued first. Calling it
// on the worker thread for a command still in the queue would block the thread that has to run it.
void VyxResourceWorker::VyxCommandBase::waitCompleted() {
    while (!m_completed.load()) VyxThread::sleep(2);
}

VyxResourceWorker::VyxCommandLoadProject::VyxCommandLoadProject(VyxResourceWorker* worker, VyxBase::Type type,
                                                                const std::string& projectId)
    : m_worker(worker), m_type(type), m_projectId(projectId) {}

void VyxResourceWorker::VyxCommandLoadProject::execute() {
    VyxMessure measure;
    // The static type of `this` selects the load() overload. Failures come back through
    // setError(), not through a return value.
    m_worker->load(this);
    measure.print("VyxCommandLoadProject");
}

VyxResourceWorker::VyxCommandLoadProjectPages::VyxCommandLoadProjectPages(VyxResourceWorker* worker, VyxBase::Type type,
                                                                          const std::string& documentPath)
    : m_worker(worker), m_type(type), m_documentPath(documentPath) {}

void VyxResourceWorker::VyxCommandLoadProjectPages::execute() {
    VyxMessure measure;
    m_worker->load(this);
    measure.print("VyxCommandLoadProjectPages");
}

VyxResourceWorker::VyxCommandLoadPages::VyxCommandLoadPages(VyxResourceWorker* worker, VyxBase::Type type,
                                                            const std::vector<VyxPageLocation>& locations)
    : m_worker(worker), m_type(type), m_locations(locations) {}

void VyxResourceWorker::VyxCommandLoadPages::execute() {
    VyxMessure measure;
    m_worker->load(this);
    measure.print("VyxCommandLoadPages");
}

void VyxResourceWorker::VyxCommandLoadPages::failAllPages(const std::string& text) {
    // Starts from an empty list so that each location ends up with exactly one entry, even if some
    // had already been recorded.
    m_failedPages.clear();
    for (const VyxPageLocation& location : m_locations) addFailedPage(location.uuid, text);
}

// ---- worker ---------------------------------------------------------------

VyxResourceWorker::VyxResourceWorker() { setThreadName("VYX Resource Worker"); }

VyxResourceWorker::~VyxResourceWorker() {
    if (isThreadRunning()) {
        // A stop that ran out of time leaves the thread inside a load that uses this
        // object and its providers; releasing them under it would be fatal.
        signalThreadShouldExit();
        // Wakes a thread that is idle in its timed wait, so it sees the exit request at once.
        notify();
        while (!waitForThreadToExit(1000)) {
        }
    }
    // Catches commands queued after the thread had left its loop, or when it was never started;
    // their waiters would otherwise never be released.
    cancleAllCommands();
    VyxScopedLock lock(m_workerLock);
    for (VyxResourceProvider* provider : m_providers) delete provider;
    m_providers.clear();
}

void VyxResourceWorker::installProvider(VyxResourceProvider* provider) {
    if (!provider) return;
    VyxScopedLock lock(m_workerLock);
    // Ids are compared under the same lock as the append, so two concurrent installs cannot both
    // add the same id. Install order matters: with A installed before B, the project list shows
    // both, but loads go to A.
    for (const VyxResourceProvider* installed : m_providers) {
        if (installed->getId() == provider->getId()) {
            traceWarning("Duplicate resource provider:" + provider->getId() + " added! Provider gets ignored !");
            return;
        }
    }
    m_providers.push_back(provider);
}

VyxAvailableProjectList VyxResourceWorker::getAvailableProjects() {
    // Held while the providers build their lists, so queueCommand() blocks for that long.
    VyxScopedLock lock(m_workerLock);
    VyxAvailableProjectList projects;
    for (VyxResourceProvider* provider : m_providers) {
        VyxAvailableProjectList list = provider->getAvailableProjectList();
        projects.insert(projects.end(), list.begin(), list.end());
    }
    return projects;
}

void VyxResourceWorker::queueCommand(const std::shared_ptr<VyxCommandI>& command) {
    if (!command) return;
    {
        // Released before notify(), so the woken thread does not run straight into a lock still
        // held here.
        VyxScopedLock lock(m_workerLock);
        m_commands.push_back(command);
    }
    notify();
}

void VyxResourceWorker::cancleAllCommands() {
    std::deque<std::shared_ptr<VyxCommandI>> taken;
    {
        VyxScopedLock lock(m_workerLock);
        // The swap moves each command to exactly one taker, here or in run(), which is what keeps
        // a command from being completed twice.
        taken.swap(m_commands);
    }
    for (const auto& command : taken) {
        command->setError(true, kCancelledText);
        // A page load that never ran still names each page it owed, so that whoever
        // waits for one of them gets an answer.
        if (auto pages = std::dynamic_pointer_cast<VyxCommandLoadPages>(command)) pages->failAllPages(kCancelledText);
        command->completed(command);
    }
}

VyxResourceProvider* VyxResourceWorker::loadingProvider() {
    // Providers are only ever appended until the destructor, so the first one stays
    // valid for the whole load without holding the lock.
    VyxScopedLock lock(m_workerLock);
    return m_providers.empty() ? nullptr : m_providers.front();
}

void VyxResourceWorker::run() {
    while (true) {
        // Read before the queue is taken: on exit the commands stay in m_commands, where
        // cancleAllCommands() finds them. The request is checked once per pass, so a batch of
        // three already taken is executed to its end.
        const bool exitRequested = threadShouldExit();
        std::deque<std::shared_ptr<VyxCommandI>> batch;
        {
            VyxScopedLock lock(m_workerLock);
            if (!exitRequested) batch.swap(m_commands);
        }
        if (exitRequested) {
            cancleAllCommands();
            return;
        }
        for (const auto& command : batch) {
            command->execute();
            command->completed(command);
        }
        // Drops the references before the wait; otherwise finished commands and their results
        // would stay alive while the thread idles.
        batch.clear();
        // A command queued meanwhile has left the event signalled.
        wait(2000);
    }
}

void VyxResourceWorker::load(VyxCommandLoadProject* command) {
    VyxResourceProvider* provider = loadingProvider();
    if (!provider) {
        traceWarning("Object:" + command->getProjectId() + " not available to build!");
        command->setError(true, "No resource found to load!");
        return;
    }
    std::shared_ptr<VyxProject> project = provider->loadProject(command->getProjectId());
    // The status describes the provider's latest call, so it is read before anything else is asked
    // of the provider.
    const VyxResourceProviderStatus::Status status = provider->getLastError().status;
    const std::string buildError = "Build error on load model type:" + VyxBase::toString(command->getModelType()) +
                                   " Id:" + command->getProjectId();
    if (status == VyxResourceProviderStatus::Success) {
        if (project) {
            command->setProject(project);
            return;
        }
        command->setError(true, kUnhandledText);
        traceWarning(buildError);
        return;
    }
    traceWarning(buildError);
    command->setError(true, VyxResourceProviderStatus::toString(status));
}

void VyxResourceWorker::load(VyxCommandLoadProjectPages* command) {
    VyxResourceProvider* provider = loadingProvider();
    if (!provider) {
        traceWarning(kNoPagesProviderText);
        command->setError(true, kNoPagesProviderText);
        return;
    }
    VyxBasePtr object = provider->loadObjects(command->getDocumentPath());
    const VyxResourceProviderStatus::Status status = provider->getLastError().status;
    // Success without an object takes the error path too.
    if (status == VyxResourceProviderStatus::Success && object) {
        command->setProject(std::dynamic_pointer_cast<VyxProject>(object));
        return;
    }
    command->setError(true, "load project pages error." + VyxResourceProviderStatus::toString(status));
    traceWarning("Load project pages error from:" + command->getDocumentPath());
}

void VyxResourceWorker::load(VyxCommandLoadPages* command) {
    VyxResourceProvider* provider = loadingProvider();
    if (!provider) {
        traceWarning(kNoPagesProviderText);
        command->setError(true, kNoPagesProviderText);
        command->failAllPages(kNoPagesProviderText);
        return;
    }
    // One failing page does not stop the others. With three locations where the second fails, the
    // first and third are still loaded, the failed list holds one entry and the whole command
    // counts as an error.
    for (const VyxPageLocation& location : command->getPageLocations()) {
        VyxBasePtr object = provider->loadObject(location.path, location.uuid);
        const VyxResourceProviderStatus::Status status = provider->getLastError().status;
        std::string error;
        if (status == VyxResourceProviderStatus::Success) {
            if (object) {
                if (auto page = std::dynamic_pointer_cast<VyxPage>(object)) command->addPage(page);
                continue;
            }
            error = kUnhandledText;
        } else {
            error = VyxResourceProviderStatus::toString(status);
        }
        // Each failure overwrites the command's text, so it ends up with the last one; the text
        // per page is in the failed list.
        command->setError(true, error);
        command->addFailedPage(location.uuid, error);
        traceWarning("Build error on load model type:" + VyxBase::toString(command->getModelType()) +
                     " UUID: " + location.uuid.toString());
    }
}

// ---- manager --------------------------------------------------------------

void VyxResourceManager::init() {
    m_worker.startThread();
    // A refused priority is only logged; the thread is already started and goes on loading.
    if (!m_worker.setPriority(VyxThread::Low))
        VYX_RESOURCEclient->traces(VyxSeverity::Warning, std::string("Thread priority not applied"));
}

void VyxResourceManager::deinit() {
    // Running out of time is only logged here; the worker's destructor waits for a thread that is
    // still running.
    if (!m_worker.stopThread(5000))
        VYX_RESOURCEclient->traces(VyxSeverity::Warning,
                                   std::string("Resource manager thread could not be stopped in given time!"));
}

// The worker may complete the command before this returns, so listeners belong on it beforehand.
void VyxResourceManager::loadAsync(const std::shared_ptr<VyxResourceWorker::VyxCommandLoadProject>& command) {
    m_worker.queueCommand(command);
}

void VyxResourceManager::loadAsync(const std::shared_ptr<VyxResourceWorker::VyxCommandLoadProjectPages>& command) {
    m_worker.queueCommand(command);
}

void VyxResourceManager::loadAsync(const std::shared_ptr<VyxResourceWorker::VyxCommandLoadPages>& command) {
    m_worker.queueCommand(command);
}

}  // namespace Vyx::Cre
