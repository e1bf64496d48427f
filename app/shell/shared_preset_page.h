#pragma once

// The page that installs a preset file handed to the application from outside (opened
// with the application, or picked with an import): it shows the preset's name, asks
// whether to install it, resolves a clash with an existing preset's name, hands its own
// copy of the file to the installation holder, checks that the new preset can be found
// and goes back home.

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "content/install_bloc.h"
#include "model/preset_data.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "uikit/popup.h"

class QScrollArea;

namespace lw {

class GradientElevatedButton;
class IPresetMetadataRepository;
class NameField;
class WarningRow;

// The platform channel that reads "content://" locations. Nothing answers it on the
// desktop; the default fails every call.
class ISharedDataChannel {
public:
    virtual ~ISharedDataChannel() = default;
    virtual Task<QString> getFileName(QString uri) = 0;
    virtual Task<QByteArray> getFileData(QString uri) = 0;
};

class UnansweredSharedDataChannel : public ISharedDataChannel {
public:
    Task<QString> getFileName(QString uri) override;
    Task<QByteArray> getFileData(QString uri) override;
};

class PresetFileHelper {
public:
    // Files larger than this are not read as presets.
    static constexpr qint64 kMaxPresetBytes = static_cast<qint64>(PresetDocument::maxBytes);

    // The last non-empty piece of the location's path, percent-decoded; none without one.
    static Task<std::optional<QString>> resolveFileName(QString location, ISharedDataChannel& channel);
    static bool isAcceptableName(const QString& fileName);
    // The bytes of the file (at most one byte beyond kMaxPresetBytes); fails after
    // reporting why it could not read them.
    static Task<QByteArray> readSource(QString location, ISharedDataChannel& channel);
    // Whether a file that is not named as a preset holds one: a JSON object whose "preset"
    // value is an object. Text beyond kMaxPresetBytes, or nesting beyond the JSON bound, is not.
    static bool isPresetContent(const QByteArray& text);
    // Writes the bytes into `folder` (made private to the user) under the current time in
    // milliseconds with ".preset".
    static Task<std::filesystem::path> writeTemporaryCopy(QByteArray bytes, std::filesystem::path folder);
    // "defaultDisplayName" of the "preset" object; "Unknown" when absent or unreadable.
    static QString readPresetName(const std::filesystem::path& file);
    static QByteArray readBounded(const std::filesystem::path& file);
};

// Asks for another name when the preset's name is taken.
class PresetNameDialog : public PopupDialogLayout {
public:
    PresetNameDialog(QString name, std::vector<QString> existingNames, std::function<void(const QString&)> onSave);
    // The base (before the first "#", trimmed), or the base with " #" and the number of
    // existing names of the same base, ignoring case.
    static QString generateUniqueName(const QString& name, const std::vector<QString>& existingNames);
    NameField* nameField() const { return m_field; }
    bool isInUse() const;
    bool isSaveEnabled() const;
    void save();

private:
    struct Parts;
    PresetNameDialog(Parts parts, std::vector<QString> existingNames, std::function<void(const QString&)> onSave,
                     QString suggestion);
    void check();

    std::vector<QString> m_existing;
    std::function<void(const QString&)> m_onSave;
    NameField* m_field;
    QWidget* m_errorBox;
    WarningRow* m_error;
    GradientElevatedButton* m_save;
};

class SharedPresetPage : public QWidget {
public:
    struct Context {
        std::optional<QString> filePath;
        std::shared_ptr<IPresetMetadataRepository> presets;
        std::shared_ptr<Bloc<InstallStatePtr>> installBloc;
        // Navigates to the home route.
        std::function<void()> goHome;
        // Resets the update orchestrator's phase when it is neither completed nor a
        // background download; answers whether it did.
        std::function<bool()> resetOrchestrationPhase;
        // Where the page keeps its copy of the file; the user's own cache folder by default.
        std::filesystem::path temporaryFolder;
        std::shared_ptr<ISharedDataChannel> channel;
        std::chrono::milliseconds verificationInterval = std::chrono::milliseconds(200);
    };
    enum class View { question, invalid, loading, completion };

    explicit SharedPresetPage(Context context, QWidget* parent = nullptr);
    ~SharedPresetPage() override;

    View view() const;
    // The name shown in the question ("unknown" until known).
    QString shownName() const;
    const std::optional<std::filesystem::path>& localCopyPath() const { return m_localCopyPath; }
    bool isPrepared() const { return m_prepared; }
    QString universeText() const { return m_universe; }

    Task<void> install();
    void leave();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> prepareAndLoad();
    void preparationEnded();
    Task<void> waitForPreparation();
    // The failure dialog's Retry: installs the copy again, or, when the file could not be
    // read, reads it again first.
    Task<void> retry();
    void startInstallation(const QString& name);
    void onInstallState(const InstallStatePtr& state);
    Task<void> verifyAndFinish(LocalInstallStatus status);
    Task<void> showFailureDialog();
    void rebuild();
    // The column takes the viewport's width and at least its height.
    void fitBody();

    Context m_context;
    std::optional<QString> m_presetName;
    bool m_installing = false;
    // One verification per installation, whatever the holder publishes meanwhile.
    bool m_verifying = false;
    bool m_finished = false;
    bool m_invalidFile = false;
    bool m_prepared = false;
    std::optional<std::filesystem::path> m_localCopyPath;
    std::vector<Completer<bool>> m_preparationWaiters;
    QString m_universe;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    Subscription m_installSubscription;
    Lifetime m_lifetime;
};

}  // namespace lw
