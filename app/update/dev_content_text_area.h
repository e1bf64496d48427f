#pragma once

// The developers' view of the content update log: a caption, the log text scrolled to its
// end and a "Clear" button. Outside developer mode it shows nothing and takes no space.

#include <QWidget>

#include <memory>

#include "runtime/reactive.h"
#include "update/dev_content_update_info.h"

class QPlainTextEdit;

namespace lw {

class DevContentTextArea : public QWidget {
public:
    explicit DevContentTextArea(std::shared_ptr<DevContentUpdateInfo> log, QWidget* parent = nullptr);

    QString shownText() const;
    // The cursor position of the shown text (its end after every change).
    int cursorPosition() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(const std::string& text);

    std::shared_ptr<DevContentUpdateInfo> m_log;
    QPlainTextEdit* m_field = nullptr;
    QWidget* m_box = nullptr;
    Subscription m_changes;
};

}  // namespace lw
