#pragma once

// The legal and version information: the about dialog with its four entries, the licence
// list of what the program ships (read from the licence folder installed with it), a
// licence page, and the version dialog. A double tap on "Version" opens the login dialog,
// one on "Licenses" the database reset.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/configuration_bloc.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

namespace lw {

class RoundTextButton;

struct LicencePackage {
    std::string name;
    std::string description;
    std::string licenceText;
};

// The licence folder: LW_LICENCE_DIR when set, else share/lorewell/licences beside the
// program's bin folder, else the build tree's copy.
class LicenceCatalogue {
public:
    static std::string folder();
    // The packages in the order of the folder's index; fails when the index or a listed
    // text cannot be read.
    static std::vector<LicencePackage> load(const std::string& folder);
    // The engine libraries' licences as Markdown; fails when unreadable.
    static std::string engineDocument(const std::string& folder);
    // The package name with its first character in upper case.
    static QString displayName(const std::string& name);
};

namespace VersionText {
// "Lore Well Version: ...", "Vyx Engine Version: ...", the build number when there is one,
// "Device Id: ...".
std::vector<QString> lines(const std::string& buildVersion, const ConfigurationStatePtr& configuration,
                           const std::string& engineVersion, const std::string& deviceId);
}  // namespace VersionText

class LicenceDetailPage : public QWidget {
public:
    LicenceDetailPage(QString title, QString text, bool markdown, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    QWidget* m_bar;
    QWidget* m_box;
};

class LicensesScreen : public QWidget {
public:
    explicit LicensesScreen(std::string folder = LicenceCatalogue::folder(), QWidget* parent = nullptr);
    // The tiles' titles in order (the engine tile last); empty on an error.
    std::vector<QString> tileTitles() const { return m_titles; }
    QString errorText() const { return m_error; }
    void openTile(std::size_t index);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<LicencePackage> m_packages;
    std::string m_engineDocument;
    std::vector<QString> m_titles;
    QString m_error;
    QWidget* m_bar;
    QWidget* m_body;
};

struct VersionsScreenContext {
    Bloc<ConfigurationStatePtr>* configuration = nullptr;
    // VyxEngine::getVersionString when none.
    std::function<std::string()> engineVersion;
};

class VersionsScreen : public PopupDialogLayout {
public:
    explicit VersionsScreen(VersionsScreenContext context, QWidget* parent = nullptr);
    std::vector<QString> lineTexts() const;
};

struct AboutScreenContext {
    Bloc<ConfigurationStatePtr>* configuration = nullptr;
    std::function<std::string()> engineVersion;
    // Opens the login dialog (the account panel titled "Login").
    std::function<void(const QWidget*)> openLogin;
    // DatabaseResetDialog::resetAndShutDown when none.
    std::function<void()> resetDatabase;
    std::string licenceFolder = LicenceCatalogue::folder();
};

// The About screen's document popups: the kit's document dialog under the About
// screen's own titles and text-view keys.
class TermsScreen {
public:
    static PopupDialogLayout* build(const QWidget* context);
    static Task<RouteResult> show(const QWidget* context);
};

class PrivacyPScreen {
public:
    static PopupDialogLayout* build(const QWidget* context);
    static Task<RouteResult> show(const QWidget* context);
};

class AboutScreen : public PopupDialogLayout {
public:
    explicit AboutScreen(AboutScreenContext context, QWidget* parent = nullptr);
    static Task<RouteResult> show(const QWidget* context, AboutScreenContext screenContext);

    RoundTextButton* entry(const QString& label) const;
    void openVersion();
    void openLicenses();
    void secretLogin();
    void offerReset();

private:
    AboutScreenContext m_context;
};

// Tells a single tap from a double tap: the single action runs only when no second tap
// follows within the platform's double-click interval.
class TapOrDoubleTap : public QObject {
public:
    TapOrDoubleTap(QObject* owner, std::function<void()> single, std::function<void()> twice);
    void tap();

private:
    std::uint64_t m_timer = 0;
    std::weak_ptr<const int> m_life;
    std::function<void()> m_single;
    std::function<void()> m_twice;
};

}  // namespace lw
