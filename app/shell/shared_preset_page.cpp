/*
 * Takes a preset from a path, a file URL or a content URI through reading, copying, naming and
 * installing, with one column of widgets per stage. The constructor shows the question and starts
 * prepareAndLoad, which fills m_localCopyPath, m_presetName or m_invalidFile; install() waits for
 * it to end before deciding anything. startInstallation sends the copy to the install bloc, whose
 * states come back through onInstallState and lead to verifyAndFinish or the failure dialog.
 * view() derives the stage from the flags, so code that changes a flag has to call rebuild()
 * afterwards.
 */
#include "shell/shared_preset_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <stdexcept>

#include "presets/preset_metadata_repository.h"
#include "screens/list_icons.h"
#include "screens/name_field.h"
#include "services/app_paths.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/lw_exception_handler.h"
#include "services/outside_input.h"
#include "services/own_files.h"
#include "services/stack_trace.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

// Both prefixes are matched with case. A location that starts with neither is taken as a plain
// path.
const QString kContent = QStringLiteral("content://");
const QString kFile = QStringLiteral("file://");

// The stretches on both sides keep the children in the middle at their own width. The row has no
// parent until the caller puts it into a layout.
QWidget* centredRow(std::vector<QWidget*> children, int spacing = 24) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch();
    for (QWidget* child : children) layout->addWidget(child);
    layout->addStretch();
    return row;
}

// The part before the first "#", trimmed: "Drive #2" gives "Drive", and a name that starts with
// "#" gives an empty base.
QString baseOf(const QString& name) { return name.section(QLatin1Char('#'), 0, 0).trimmed(); }

}  // namespace

Task<QString> UnansweredSharedDataChannel::getFileName(QString uri) {
    throw std::runtime_error("No handler answers getFileName for " + uri.toStdString());
    // Never reached, but it makes the function a coroutine, so the throw above happens inside the
    // coroutine body and not in a plain call.
    co_return QString();
}

Task<QByteArray> UnansweredSharedDataChannel::getFileData(QString uri) {
    throw std::runtime_error("No handler answers getFileData for " + uri.toStdString());
    co_return QByteArray();
}

Task<std::optional<QString>> PresetFileHelper::resolveFileName(QString location, ISharedDataChannel& channel) {
    QString path;
    if (location.startsWith(kContent)) {
        try {
            path = co_await channel.getFileName(location);
        } catch (const std::exception&) {
            // A channel that fails counts as "no name" and not as an error, so the caller can
            // still judge the file by its content.
            co_return std::nullopt;
        }
    } else if (location.startsWith(kFile)) {
        // The path stays encoded until it has been split, so an escaped slash cannot divide a
        // name: the piece "a%2Fb.lwpreset" is decoded only afterwards, to "a/b.lwpreset".
        path = QUrl(location, QUrl::TolerantMode).path(QUrl::FullyEncoded);
    } else {
        path = location;
    }
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) co_return std::nullopt;
    const QString& last = pieces.last();
    const QByteArray decoded = QByteArray::fromPercentEncoding(last.toUtf8());
    // Text that does not decode to UTF-8 stays as it came.
    const QString text = QString::fromUtf8(decoded);
    // fromUtf8 puts the replacement character where bytes are malformed. "caf%E9.lwpreset" decodes
    // to such a byte, so it is returned with its escape.
    co_return text.contains(QChar::ReplacementCharacter) ? last : text;
}

bool PresetFileHelper::isAcceptableName(const QString& fileName) {
    return fileName.toLower().endsWith(QStringLiteral(".lwpreset"));
}

// A failed read and an empty file look the same to the caller, an empty array. Neither parses as
// JSON, so readPresetName answers "Unknown" for both. The read runs on the calling thread.
QByteArray PresetFileHelper::readBounded(const fs::path& file) {
    const OwnFiles::OwnFileBytes read = OwnFiles::readWhole(file, static_cast<std::size_t>(kMaxPresetBytes));
    return read.bytes ? QByteArray::fromStdString(*read.bytes) : QByteArray();
}

bool PresetFileHelper::isPresetContent(const QByteArray& text) {
    // Tested before parsing, so oversized text costs no parse.
    if (text.size() > kMaxPresetBytes) return false;
    const std::optional<OrderedJson> document =
        parseJsonDocumentIfValid(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!document || !document->is_object()) return false;
    const auto preset = document->find("preset");
    return preset != document->end() && preset->is_object();
}

// Looks only at preset.defaultDisplayName. A value that is not a string is shown as its JSON text,
// so 7 becomes "7"; null counts as absent, while an empty string stays an empty name.
QString PresetFileHelper::readPresetName(const fs::path& file) {
    const QByteArray text = readBounded(file);
    const std::optional<OrderedJson> document =
        parseJsonDocumentIfValid(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    const QString unknown = QStringLiteral("Unknown");
    if (!document || !document->is_object()) return unknown;
    const auto preset = document->find("preset");
    if (preset == document->end() || !preset->is_object()) return unknown;
    const auto name = preset->find("defaultDisplayName");
    if (name == preset->end() || name->is_null()) return unknown;
    return QString::fromStdString(name->is_string() ? name->get<std::string>() : name->dump());
}

Task<QByteArray> PresetFileHelper::readSource(QString location, ISharedDataChannel& channel) {
    if (location.startsWith(kContent)) {
        std::optional<QByteArray> bytes;
        try {
            bytes = co_await channel.getFileData(location);
        } catch (const std::exception&) {
            bytes.reset();
        }
        // A null array counts as a failure like an exception does; an array that is empty but not
        // null passes as an empty file.
        if (!bytes || bytes->isNull()) {
            const std::string message = "Failed to read content URI: " + quotedInput(location.toStdString());
            LWExceptionHandler::instance().reportError(Error(message));
            throw std::runtime_error(message);
        }
        co_return *bytes;
    }
    const fs::path source = location.startsWith(kFile) ? QUrl(location, QUrl::TolerantMode).toLocalFile().toStdString()
                                                       : location.toStdString();
    // Opening a document the user picked follows a link the user may have made, but takes
    // only a regular file: a named pipe, a device or a folder is refused without waiting
    // on it, whatever it was when the path was looked at.
    struct Read {
        // No bytes with regularFile still true means that the file is there but could not be read.
        // regularFile false means that nothing readable as a file is at that path. The two lead to
        // different messages below.
        std::optional<QByteArray> bytes;
        bool regularFile = true;
    };
    // The future is awaited on a statement of its own: temporaries inside a co_await
    // expression are not destroyed reliably by the compiler.
    auto reading = whenFinished(QtConcurrent::run([source] {
        OwnFileOpening opening = OwnFiles::openToRead(source, OwnFiles::FinalLink::follow);
        if (!opening.file.isOpen()) {
            std::error_code code;
            // Asked only after opening failed, to choose the message: a regular file that refuses
            // to open gives true, a missing path or a folder gives false. The error_code overload
            // keeps a missing path from throwing.
            return Read{std::nullopt, fs::is_regular_file(source, code)};
        }
        // One byte more than allowed tells an oversized file apart.
        const OwnFiles::OwnFileBytes read =
            OwnFiles::readAtMost(opening.file, static_cast<std::size_t>(kMaxPresetBytes) + 1);
        // Opening worked but reading did not: the defaults of Read select the "Could not read"
        // message.
        if (!read.bytes) return Read{};
        return Read{QByteArray::fromStdString(*read.bytes)};
    }));
    const Read read = co_await reading;
    if (!read.regularFile) {
        const std::string message = "Preset file not found: " + quotedInput(source.string());
        LWExceptionHandler::instance().reportError(Error(message));
        throw std::runtime_error(message);
    }
    if (!read.bytes) {
        throw std::runtime_error("Could not read the preset file " + quotedInput(source.string()));
    }
    co_return *read.bytes;
}

// The arguments are taken by value because the coroutine and the worker thread use them after the
// caller's expression has ended.
Task<fs::path> PresetFileHelper::writeTemporaryCopy(QByteArray bytes, fs::path folder) {
    const fs::path target = folder / (std::to_string(QDateTime::currentMSecsSinceEpoch()) + ".preset");
    auto copying = whenFinished(QtConcurrent::run([folder, target, bytes]() {
        // The result of create_directories is not looked at by itself: if the folder could not be
        // made, writing into it fails in replace. replace answers something that is false on
        // success, hence the negation.
        std::error_code code;
        fs::create_directories(folder, code);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, code);
        return !OwnFiles::replace(target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }));
    const bool copied = co_await copying;
    if (!copied) {
        std::error_code ignored;
        // Clears away whatever a failed write left behind. An error here is ignored so that the
        // exception below still reports the copy.
        fs::remove(target, ignored);
        throw std::runtime_error("Could not copy the preset to " + target.string());
    }
    co_return target;
}

// The base class wants its children as a constructor argument, before the dialog's own members
// exist. The widgets are therefore built first and carried here until the private constructor can
// store their pointers.
struct PresetNameDialog::Parts {
    NameField* field;
    QWidget* errorBox;
    WarningRow* error;
    QHBoxLayout* buttonRow;
    std::vector<QWidget*> children;
};

// Builds the widgets in a lambda and delegates to the private constructor. existingNames is passed
// on as a copy, not moved, because generateUniqueName reads it in the same argument list, whose
// evaluation order is not fixed.
PresetNameDialog::PresetNameDialog(QString name, std::vector<QString> existingNames,
                                   std::function<void(const QString&)> onSave)
    : PresetNameDialog(
          [] {
              Parts parts;
              NameField::Style style;
              style.centred = false;
              style.prefix = listIconImage(ListIcon::edit, 16, QColor::fromRgba(MainColors::light3));
              style.underline = NameField::Style::Underline::themed;
              parts.field = new NameField(style, {});
              parts.errorBox = new QWidget;
              auto* errorLayout = new QVBoxLayout(parts.errorBox);
              errorLayout->setContentsMargins(0, 0, 0, 0);
              errorLayout->addWidget(dialogGap(12));
              parts.error = new WarningRow;
              errorLayout->addWidget(parts.error);
              auto* row = new QWidget;
              // Left empty here: the Save button's callback needs the dialog's this, so the
              // private constructor adds the button.
              parts.buttonRow = new QHBoxLayout(row);
              parts.buttonRow->setContentsMargins(0, 0, 0, 0);
              parts.children = {dialogColumn(
                  {dialogGap(18),
                   kitText(QStringLiteral("Choose a new name for the preset"), 14, 500, MainColors::light3),
                   dialogGap(24), parts.field, parts.errorBox, dialogGap(25), row, dialogGap(17)})};
              return parts;
          }(),
          existingNames, std::move(onSave), generateUniqueName(name, existingNames)) {}

PresetNameDialog::PresetNameDialog(Parts parts, std::vector<QString> existingNames,
                                   std::function<void(const QString&)> onSave, QString suggestion)
    : PopupDialogLayout(new DialogTitle(QStringLiteral("Preset name already exists"), std::nullopt, true, 18),
                        parts.children),
      m_existing(std::move(existingNames)),
      m_onSave(std::move(onSave)),
      m_field(parts.field),
      m_errorBox(parts.errorBox),
      m_error(parts.error) {
    // Has to exist before the text is set, because check() switches it on or off.
    m_save = new GradientElevatedButton(
        QStringLiteral("Save"), [this] { save(); }, true);
    parts.buttonRow->addStretch();
    parts.buttonRow->addWidget(m_save);
    parts.buttonRow->addStretch();
    QObject::connect(m_field->edit(), &QLineEdit::textChanged, this, [this](const QString&) { check(); });
    m_field->setText(suggestion);
    // Setting the suggestion runs check() through textChanged only if the text really changes. An
    // empty suggestion changes nothing, so the first state is set here explicitly.
    check();
}

// Counts the existing names with the same base. For "Drive #2" with "Drive" and "drive #1" present
// the count is 2, so the suggestion is "Drive #2"; with none present it is plain "Drive". It is
// only a suggestion: check() decides whether it can be saved.
QString PresetNameDialog::generateUniqueName(const QString& name, const std::vector<QString>& existingNames) {
    const QString base = baseOf(name);
    int count = 0;
    for (const QString& existing : existingNames) {
        if (baseOf(existing).compare(base, Qt::CaseInsensitive) == 0) ++count;
    }
    return count == 0 ? base : base + QStringLiteral(" #") + QString::number(count);
}

// Compares what save() would hand over, the trimmed text, without regard to case: " drive "
// clashes with "Drive".
bool PresetNameDialog::isInUse() const {
    const QString trimmed = m_field->text().trimmed();
    for (const QString& existing : m_existing) {
        if (existing.compare(trimmed, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool PresetNameDialog::isSaveEnabled() const { return !m_field->text().trimmed().isEmpty() && !isInUse(); }

// An empty field only disables Save; the warning is kept for a name that is taken. Hiding the box
// also removes its gap, so the dialog's height changes and it has to be laid out again.
void PresetNameDialog::check() {
    m_error->setText(isInUse() ? QStringLiteral("This preset name is already in use.") : QString());
    m_errorBox->setVisible(isInUse());
    m_save->setDisabled(!isSaveEnabled());
    updateGeometry();
    relayoutDialog(this);
}

void PresetNameDialog::save() {
    // The method is public, so it cannot rely on the disabled button to keep a bad name out.
    if (!isSaveEnabled()) return;
    // Copied before the dialog closes, so the callback does not depend on the field afterwards.
    const QString name = m_field->text().trimmed();
    closeDialogOf(this);
    if (m_onSave) m_onSave(name);
}

SharedPresetPage::SharedPresetPage(Context context, QWidget* parent) : QWidget(parent), m_context(std::move(context)) {
    // Later code dereferences the channel without a test, so there has to be one from here on.
    if (!m_context.channel) m_context.channel = std::make_shared<UnansweredSharedDataChannel>();
    if (m_context.temporaryFolder.empty()) {
        m_context.temporaryFolder = AppPaths::getApplicationCacheDirectory() / "shared_presets";
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(MainColors::dark));
    setPalette(palette);
    // A preset's name is the file's to choose: a long one pushes the buttons below a small
    // window, so the column scrolls.
    m_scroll = KineticScroll::plainArea(new QWidget, this);
    m_scroll->setObjectName(QStringLiteral("shared_preset_body"));
    layout->addWidget(m_scroll);
    if (m_context.installBloc) {
        m_installSubscription =
            m_context.installBloc->stream().listen([this](const InstallStatePtr& state) { onInstallState(state); });
    }
    // Shows the question at once, with the name "unknown", while the file is still being read.
    rebuild();
    spawn(m_lifetime, [this] { return prepareAndLoad(); });
}

SharedPresetPage::~SharedPresetPage() {
    // The page's copy is only the hand-over to the installation, which works on a copy of
    // its own: once the page goes and no installation reads it, it would lie in the cache for
    // good.
    if (m_localCopyPath && !m_installing) {
        // With an error_code, remove reports a failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        fs::remove(*m_localCopyPath, ignored);
    }
}

// The order counts: an invalid file wins over everything, and completion over loading. When no
// flag is set the page asks its question, which is also where a failed installation returns to.
SharedPresetPage::View SharedPresetPage::view() const {
    if (m_invalidFile) return View::invalid;
    if (m_finished) return View::completion;
    if (m_installing) return View::loading;
    return View::question;
}

QString SharedPresetPage::shownName() const { return m_presetName.value_or(QStringLiteral("unknown")); }

// Runs once from the constructor and again from retry() when there is no copy yet. It handles read
// failures itself, and the missing m_localCopyPath is how install() and retry() recognise them
// later.
Task<void> SharedPresetPage::prepareAndLoad() {
    Logger& log = Logger::instance();
    if (!m_context.filePath || m_context.filePath->isEmpty()) {
        log.error(LogModule::installer, "SharedPresetPage opened without filePath");
        // After the current frame, as a navigation from a build would be.
        co_await delay(std::chrono::milliseconds(0));
        if (m_context.goHome) m_context.goHome();
        co_return;
    }
    QString location = *m_context.filePath;
    // A content URI reaches the channel exactly as it came; a path or file URL is decoded here, so
    // "/tmp/My%20Set.lwpreset" becomes "/tmp/My Set.lwpreset".
    if (!location.startsWith(kContent)) {
        location = QUrl::fromPercentEncoding(location.toUtf8());
    }
    try {
        const std::optional<QString> fileName =
            co_await PresetFileHelper::resolveFileName(location, *m_context.channel);
        const bool acceptableByName = fileName && PresetFileHelper::isAcceptableName(*fileName);
        const QByteArray bytes = co_await PresetFileHelper::readSource(location, *m_context.channel);
        // readSource stops one byte past the limit for files, so a longer result means an
        // oversized file, which must not be installed cut short.
        if (bytes.size() > PresetFileHelper::kMaxPresetBytes) {
            throw std::runtime_error("The preset file is larger than " +
                                     std::to_string(PresetFileHelper::kMaxPresetBytes) + " bytes");
        }
        m_localCopyPath = co_await PresetFileHelper::writeTemporaryCopy(bytes, m_context.temporaryFolder);
        // Either test is enough: a .lwpreset name passes whatever the content, and any other name
        // needs a JSON object with a "preset" object.
        if (!acceptableByName && !PresetFileHelper::isPresetContent(bytes)) {
            log.warning(LogModule::installer, "Rejected file: \"" +
                                                  quotedInput(fileName.value_or(location).toStdString()) +
                                                  "\" — not a valid .lwpreset");
            // Set before the waiters are released, because install() looks at this flag as soon as
            // it resumes.
            m_invalidFile = true;
            m_prepared = true;
            preparationEnded();
            rebuild();
            co_return;
        }
        m_presetName = PresetFileHelper::readPresetName(*m_localCopyPath);
    } catch (const TaskCancelled&) {
        // A cancelled preparation must not go on to the logging and the rebuild below, which touch
        // the page.
        throw;
    } catch (const std::exception& error) {
        log.error(LogModule::installer, std::string("Failed prepare SharedPreset: ") + error.what() + "\n" +
                                            StackTrace::current().toString());
        m_presetName = QStringLiteral("Unknown");
    }
    m_prepared = true;
    preparationEnded();
    rebuild();
}

void SharedPresetPage::preparationEnded() {
    std::vector<Completer<bool>> waiting;
    // Emptied before any waiter is completed, so a resumed coroutine that waits again adds to a
    // fresh list and not to the one being walked.
    waiting.swap(m_preparationWaiters);
    for (Completer<bool>& waiter : waiting) waiter.complete(true);
}

Task<void> SharedPresetPage::waitForPreparation() {
    if (m_prepared) co_return;
    Completer<bool> ended;
    // The list holds a copy of the completer, and this relies on both copies sharing one outcome.
    m_preparationWaiters.push_back(ended);
    co_await ended;
}

Task<void> SharedPresetPage::install() {
    // The buttons answer while the file is still being prepared: the question they answer
    // is about the file as it will have been read.
    co_await waitForPreparation();
    // Tested before the copy, since a rejected file has a local copy too.
    if (m_invalidFile) co_return;
    if (!m_localCopyPath) {
        // The file could not be read or copied: there is nothing to install, and the person
        // who asked must see that rather than a button that does nothing.
        Logger::instance().warning(LogModule::installer, "No local copy of the shared preset to install");
        spawn(m_lifetime, [this] { return showFailureDialog(); });
        co_return;
    }
    std::vector<QString> names;
    if (m_context.presets) {
        const std::vector<Preset> all = co_await m_context.presets->loadAllPresets();
        for (const Preset& preset : all) {
            names.push_back(QString::fromStdString(preset.name()));
        }
    }
    const QString name = shownName();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        startInstallation(name);
        co_return;
    }
    // The dialog's callback can run after the page has gone, so it holds a guarded pointer and not
    // this.
    QPointer<SharedPresetPage> self(this);
    auto* dialog = new PresetNameDialog(name, names, [self](const QString& chosen) {
        if (self) self->startInstallation(chosen);
    });
    co_await showKitDialog(this, dialog, false);
}

void SharedPresetPage::startInstallation(const QString& name) {
    if (!m_localCopyPath) {
        Logger::instance().warning(LogModule::installer, "No local copy of the shared preset to install");
        spawn(m_lifetime, [this] { return showFailureDialog(); });
        return;
    }
    // The flags change before the event goes out: onInstallState drops states while m_installing
    // is false, so a prompt answer would otherwise be lost.
    m_installing = true;
    m_finished = false;
    rebuild();
    if (m_context.installBloc) {
        m_context.installBloc->add(SharedPresetInstallationEvent(m_localCopyPath->string(), name.toStdString()));
    }
}

void SharedPresetPage::onInstallState(const InstallStatePtr& state) {
    // States that arrive while this page is not installing are not its concern, and those during a
    // verification would start a second one.
    if (!m_installing || m_verifying || !state) return;
    const LocalInstallStatus& status = state->localInstall;
    if (status.completed) {
        m_verifying = true;
        // The status is captured by value, since the task can outlast the state it came from.
        spawn(m_lifetime, [this, status] { return verifyAndFinish(status); });
    } else if (status.failed) {
        // m_localCopyPath is kept, so Retry can install again without reading the source.
        m_installing = false;
        m_finished = false;
        rebuild();
        spawn(m_lifetime, [this] { return showFailureDialog(); });
    }
}

// Waits for the new preset to become visible in the repository. The outcome only changes the log
// line: the page shows completion whether or not the preset was found.
Task<void> SharedPresetPage::verifyAndFinish(LocalInstallStatus status) {
    Logger& log = Logger::instance();
    bool verified = false;
    if (status.presetId.empty()) {
        log.warning(LogModule::installer, "No presetId for verification: '" + status.name + "'");
    } else if (m_context.presets) {
        // Up to five lookups with a pause after each miss, about one second in all at the default
        // 200 ms. An error ends the search at once.
        for (int attempt = 0; attempt < 5; ++attempt) {
            try {
                if (co_await m_context.presets->exists(status.presetId)) {
                    verified = true;
                    break;
                }
            } catch (const TaskCancelled&) {
                throw;
            } catch (const std::exception& error) {
                log.error(LogModule::installer, "Error verifying preset " + status.presetId + ": " + error.what() +
                                                    "\n" + StackTrace::current().toString());
                break;
            }
            co_await delay(m_context.verificationInterval);
        }
    }
    m_verifying = false;
    m_installing = false;
    m_finished = true;
    m_universe = QString::fromStdString(status.universe);
    log.info(LogModule::installer, "Installed preset '" + status.name + "' in universe '" + status.universe + "' (" +
                                       (verified ? "verified" : "verification FAILED") + ")");
    rebuild();
}

Task<void> SharedPresetPage::showFailureDialog() {
    QPointer<SharedPresetPage> self(this);
    // Looked up now and guarded, so the buttons can still close the dialog if the page has gone
    // meanwhile.
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(this));
    auto* retry = new GradientElevatedButton(QStringLiteral("Retry"), [self, navigator] {
        // Closes this dialog first, because retry() may open another. The retry runs under the
        // page's lifetime, not the dialog's.
        if (navigator) navigator->pop(true);
        if (self) spawn(self->m_lifetime, [self] { return self->retry(); });
    });
    auto* cancel = new RoundTextButton(QStringLiteral("Cancel"), [self, navigator] {
        if (navigator) navigator->pop(false);
        if (self && self->m_context.goHome) self->m_context.goHome();
    });
    auto* dialog =
        new AttentionDialog(AttentionDialog::contentText(QStringLiteral("Something went wrong. Please try again")),
                            centredRow({retry, cancel}, 32), QStringLiteral("Installation failed"));
    co_await showKitDialog(this, dialog, false);
}

Task<void> SharedPresetPage::retry() {
    // A copy means that reading worked and only the installation failed, so nothing is read again.
    if (m_localCopyPath) {
        startInstallation(shownName());
        co_return;
    }
    // The file could not be read before: read it again, and ask again about what was read.
    m_prepared = false;
    // With m_prepared cleared, an Install press during the second reading waits again, and the
    // question shows "unknown" until the name is known.
    m_presetName.reset();
    rebuild();
    co_await prepareAndLoad();
    // After a successful reading the page asks its question again; only another read failure
    // brings the dialog back.
    if (!m_localCopyPath && !m_invalidFile) {
        co_await showFailureDialog();
    }
}

void SharedPresetPage::leave() {
    // The callback is optional, and the log line appears only when it reports that it did reset
    // the phase.
    if (m_context.resetOrchestrationPhase && m_context.resetOrchestrationPhase()) {
        Logger::instance().info(LogModule::installer, "UpdateOrchestrationPhase reset to idle");
    }
    if (m_context.goHome) m_context.goHome();
}

void SharedPresetPage::rebuild() {
    // The press that changed the view may still be running in a button of the old column.
    if (QWidget* old = m_scroll->takeWidget()) {
        // takeWidget hands the old column over to this code, so it has to be deleted here. It is
        // hidden at once because deleteLater only acts back in the event loop.
        old->hide();
        old->deleteLater();
    }
    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);
    column->addWidget(kitText(QStringLiteral("Shared Preset Installation"), 20, 700, MainColors::light3));
    // Together with the stretch at the end this centres the content vertically, which works
    // because fitBody makes the column at least as tall as the viewport.
    column->addStretch();
    auto* logo = new StatefulLWLogo(StatefulLWLogo::GlowState::none, view() == View::loading);
    logo->setFixedSize(120, 120);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    switch (view()) {
        case View::invalid:
            column->addWidget(
                kitText(QStringLiteral("This file is not a valid Lorewell preset."), 16, 500, MainColors::light3));
            column->addWidget(kitText(QStringLiteral("Only .lwpreset files can be opened with Lorewell."), 12, 400,
                                      MainColors::light1));
            column->addWidget(centredRow({new GradientElevatedButton(QStringLiteral("Close"), [this] {
                if (m_context.goHome) m_context.goHome();
            })}));
            break;
        case View::question:
            column->addWidget(kitText(QStringLiteral("Do you want to install the preset \"%1\"?").arg(shownName()), 16,
                                      500, MainColors::light3));
            // The task belongs to the page's lifetime and not to the button, which the next
            // rebuild() deletes.
            column->addWidget(
                centredRow({new GradientElevatedButton(QStringLiteral("Install"),
                                                       [this] { spawn(m_lifetime, [this] { return install(); }); }),
                            new RoundTextButton(QStringLiteral("Cancel"), [this] { leave(); })}));
            break;
        case View::loading:
            column->addWidget(kitText(QStringLiteral("Loading..."), 16, 500, MainColors::light3));
            break;
        case View::completion:
            column->addWidget(kitText(QStringLiteral("Installation complete!"), 16, 500, MainColors::light3));
            column->addWidget(kitText(QStringLiteral("Universe: ") + m_universe, 12, 400, MainColors::light1));
            column->addWidget(centredRow({new GradientElevatedButton(QStringLiteral("Finish"), [this] { leave(); })}));
            break;
    }
    column->addStretch();
    m_scroll->setWidget(m_body);
    // QScrollArea::setWidget turns this property on, so it is switched off afterwards to let the
    // page's dark background show.
    m_body->setAutoFillBackground(false);
    fitBody();
    // A widget given to a scroll area that is already visible stays hidden until it is shown
    // explicitly.
    m_body->show();
}

void SharedPresetPage::fitBody() {
    if (m_body == nullptr) return;
    const QSize room = m_scroll->viewport()->size();
    // Wrapped text grows taller as the width shrinks, so the height is asked for the viewport's
    // width. In a viewport 600 high, a column needing 450 is stretched to 600, and one needing 900
    // keeps 900 and scrolls.
    const int needed = m_body->hasHeightForWidth() ? m_body->heightForWidth(room.width()) : m_body->sizeHint().height();
    m_body->resize(room.width(), std::max(room.height(), needed));
}

void SharedPresetPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Applies the page's layout now, so that fitBody reads the viewport's new size and not the
    // previous one.
    layout()->activate();
    fitBody();
}

}  // namespace lw
