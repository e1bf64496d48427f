#pragma once

// What the scene list shows under a scene's name: when it was saved, the triangle mixer's
// position as a small picture, the location, situation and mood, the two intensities and
// the icons of the scene's global ambiences; and the dialog that chooses which of these
// show, together with the list popups' blur.

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/scene_config.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "uikit/popup.h"

class QLabel;

namespace lw {

class IAssetFileManager;
class KitSlider;
class IGlobalAssetMetadataRepository;
class ILocationAssetMetadataRepository;
class SceneDetailsConfig;

class TriangleIcon : public QWidget {
public:
    TriangleIcon(double size, std::vector<double> trianglePosition, QWidget* parent = nullptr);
    // The dot's centre in an s by s square: the top for music alone, the lower left for
    // the location alone, the lower right for the global ambiences alone.
    static QPointF dotCenter(double size, const std::vector<double>& trianglePosition);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
    std::vector<double> m_position;
};

// The details of one scene, redrawn whenever the settings notify.
class SceneDetailsView : public QWidget {
public:
    struct Sources {
        std::shared_ptr<SceneDetailsConfig> config;
        std::shared_ptr<const ILocationAssetMetadataRepository> locations;
        std::shared_ptr<const IGlobalAssetMetadataRepository> globals;
        std::shared_ptr<IAssetFileManager> files;
    };
    SceneDetailsView(SceneConfigRef scene, Sources sources, QWidget* parent = nullptr);
    ~SceneDetailsView() override;

    // "Saved on " with the date and time in the locale's forms.
    static QString savedOnText(const DateTime& time);
    QString locationName() const;
    // The production codes of the preset's ambiences that the scene holds, in the
    // repository's order.
    std::vector<std::string> shownGlobals() const;
    enum class IconState { pending, ready, failed };
    IconState iconState(const std::string& productionCode) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Icon {
        IconState state = IconState::pending;
        QImage image;
    };
    Task<void> loadIcon(std::string productionCode, std::string iconPath);
    double contentHeight(int width) const;

    SceneConfigRef m_scene;
    Sources m_sources;
    Subscription m_settings;
    std::map<std::string, Icon> m_icons;
    Lifetime m_lifetime;
};

class SceneDetailsSettingsDialog : public PopupDialogLayout {
public:
    explicit SceneDetailsSettingsDialog(std::shared_ptr<SceneDetailsConfig> config);
    // The option rows' titles in order, the blur strength row last while it shows.
    std::vector<QString> rowTitles() const;
    // Ticks or unticks the row of that title as a tap would.
    void tapRow(const QString& title);
    KitSlider* blurSlider() const { return m_blurSlider; }

private:
    struct Parts;
    SceneDetailsSettingsDialog(Parts parts, std::shared_ptr<SceneDetailsConfig> config);
    void rebuild();

    std::shared_ptr<SceneDetailsConfig> m_config;
    QWidget* m_column;
    // The option rows in table order, the blur option last.
    std::vector<QWidget*> m_ticks;
    QWidget* m_blurBlock = nullptr;
    QLabel* m_blurText = nullptr;
    KitSlider* m_blurSlider = nullptr;
    Subscription m_subscription;
};

}  // namespace lw
