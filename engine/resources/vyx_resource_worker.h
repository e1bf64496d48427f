#pragma once

// The "VYX Resource Worker" thread: owns the installed resource providers and runs
// queued load commands one at a time, oldest first, off the caller's thread.
//
// Threads and locks:
// - The worker lock guards the provider sequence and the command queue. It is never
//   held while a command executes or completes, so callers can queue meanwhile and a
//   listener's locks never nest inside it.
// - Each command's lock guards its listener list and is held while its listeners run
//   (command lock, then the listener's own locks).
// - A command's results and error are written on the worker thread before its
//   listeners are told; the completed flag is written last, so a thread that saw it
//   through waitCompleted() may read them.
// - Every command is completed exactly once: executed and completed by the worker, or
//   failed with "cancled loading" when the worker stops or is destroyed first.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_thread.h"
#include "model/vyx_base.h"
#include "resources/vyx_page_location.h"
#include "resources/vyx_resource_provider.h"

namespace Vyx::Cre {

class VyxPage;
class VyxProject;

class VyxResourceWorker : public VyxThread {
public:
    class VyxCommandI {
    public:
        class Listener {
        public:
            virtual ~Listener() = default;
            // On the thread that completes the command, under the command's lock.
            virtual void completed(const std::shared_ptr<VyxCommandI>& command) = 0;
        };

        virtual void addListener(Listener* listener) = 0;
        virtual void removeListener(Listener* listener) = 0;
        virtual ~VyxCommandI() = default;
        virtual void execute() = 0;
        // Tells the listeners, then marks the command completed. `self` is this command.
        virtual void completed(const std::shared_ptr<VyxCommandI>& self) = 0;
        virtual void setError(bool error, const std::string& text) = 0;
        virtual bool isError() const = 0;
        virtual const std::string& getErrorText() const = 0;
        // Polls every 2 ms until the command has completed.
        virtual void waitCompleted() = 0;
    };

    class VyxCommandBase : public VyxCommandI {
    public:
        void addListener(Listener* listener) override;
        void removeListener(Listener* listener) override;
        void completed(const std::shared_ptr<VyxCommandI>& self) override;
        void setError(bool error, const std::string& text) override;
        bool isError() const override { return m_error; }
        const std::string& getErrorText() const override { return m_errorText; }
        void waitCompleted() override;
        bool isCompleted() const { return m_completed.load(); }

    private:
        std::atomic<bool> m_completed{false};
        bool m_error = false;
        std::string m_errorText;
        VyxCriticalSection m_commandLock;
        std::vector<Listener*> m_listeners;
    };

    class VyxCommandLoadProject : public VyxCommandBase {
    public:
        VyxCommandLoadProject(VyxResourceWorker* worker, VyxBase::Type type, const std::string& projectId);
        void execute() override;

        VyxBase::Type getModelType() const { return m_type; }
        const std::string& getProjectId() const { return m_projectId; }
        const std::shared_ptr<VyxProject>& getProject() const { return m_project; }
        void setProject(const std::shared_ptr<VyxProject>& project) { m_project = project; }

    private:
        VyxResourceWorker* m_worker;
        VyxBase::Type m_type;
        std::string m_projectId;
        std::shared_ptr<VyxProject> m_project;
    };

    class VyxCommandLoadProjectPages : public VyxCommandBase {
    public:
        VyxCommandLoadProjectPages(VyxResourceWorker* worker, VyxBase::Type type, const std::string& documentPath);
        void execute() override;

        VyxBase::Type getModelType() const { return m_type; }
        const std::string& getDocumentPath() const { return m_documentPath; }
        const std::shared_ptr<VyxProject>& getProject() const { return m_project; }
        void setProject(const std::shared_ptr<VyxProject>& project) { m_project = project; }
        // Not filled by the load: the project holds its pages as children.
        const std::vector<std::shared_ptr<VyxPage>>& getPages() const { return m_pages; }
        const VyxFailedPages& getFailedPages() const { return m_failedPages; }

    private:
        VyxResourceWorker* m_worker;
        VyxBase::Type m_type;
        std::string m_documentPath;
        std::shared_ptr<VyxProject> m_project;
        std::vector<std::shared_ptr<VyxPage>> m_pages;
        VyxFailedPages m_failedPages;
    };

    class VyxCommandLoadPages : public VyxCommandBase {
    public:
        VyxCommandLoadPages(VyxResourceWorker* worker, VyxBase::Type type,
                            const std::vector<VyxPageLocation>& locations);
        void execute() override;

        VyxBase::Type getModelType() const { return m_type; }
        const std::vector<VyxPageLocation>& getPageLocations() const { return m_locations; }
        const std::vector<std::shared_ptr<VyxPage>>& getPages() const { return m_pages; }
        void addPage(const std::shared_ptr<VyxPage>& page) { m_pages.push_back(page); }
        // One entry per location that did not deliver its page, in location order.
        const VyxFailedPages& getFailedPages() const { return m_failedPages; }
        void addFailedPage(const VyxUuid& uuid, const std::string& text) { m_failedPages.emplace_back(uuid, text); }
        // Marks every location failed with the text, for a load that never ran.
        void failAllPages(const std::string& text);

    private:
        VyxResourceWorker* m_worker;
        VyxBase::Type m_type;
        std::vector<VyxPageLocation> m_locations;
        std::vector<std::shared_ptr<VyxPage>> m_pages;
        VyxFailedPages m_failedPages;
    };

    VyxResourceWorker();
    // Cancels what is still queued and deletes the providers. A thread still running
    // (a stop that ran out of time) is waited for first: it uses this object.
    ~VyxResourceWorker() override;

    // Takes ownership; a null provider is ignored, one whose id is already installed
    // is refused (and stays the caller's).
    void installProvider(VyxResourceProvider* provider);
    VyxAvailableProjectList getAvailableProjects();
    void cancleAllCommands();

    // Appends the command to the queue and wakes the thread.
    void queueCommand(const std::shared_ptr<VyxCommandI>& command);

    // Carry out one command; called by the commands' execute() on the worker thread.
    void load(VyxCommandLoadProject* command);
    void load(VyxCommandLoadProjectPages* command);
    void load(VyxCommandLoadPages* command);

protected:
    void run() override;

private:
    // The provider every load uses, or null. Takes the worker lock.
    VyxResourceProvider* loadingProvider();

    std::vector<VyxResourceProvider*> m_providers;
    std::deque<std::shared_ptr<VyxCommandI>> m_commands;
    VyxCriticalSection m_workerLock;
};

// The engine's handle on its one resource worker.
class VyxResourceManager {
public:
    // Starts the worker thread at low priority.
    void init();
    // Stops the worker thread, waiting up to 5000 ms.
    void deinit();

    void loadAsync(const std::shared_ptr<VyxResourceWorker::VyxCommandLoadProject>& command);
    void loadAsync(const std::shared_ptr<VyxResourceWorker::VyxCommandLoadProjectPages>& command);
    void loadAsync(const std::shared_ptr<VyxResourceWorker::VyxCommandLoadPages>& command);

    VyxResourceWorker& getWorker() { return m_worker; }

private:
    VyxResourceWorker m_worker;
};

}  // namespace Vyx::Cre
