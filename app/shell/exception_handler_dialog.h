#pragma once

// The exception handler's dialogs as routes of the hosting window, above every other route. Neither is
// dismissed by a click outside it; each closes through its buttons only.

#include <QPointer>
#include <QWidget>

#include "services/lw_exception_handler.h"

namespace lw {

class ExceptionHandlerDialog : public IExceptionDialogs {
public:
    explicit ExceptionHandlerDialog(QWidget* host) : m_host(host) {}

    Task<DevErrorDialogChoice> showDevErrorDialog(std::shared_ptr<const LWExceptionData> data) override;
    Task<SevereErrorDialogChoice> showSevereErrorDialog(std::shared_ptr<const LWExceptionData> data,
                                                        bool databaseVariant) override;

    // Object names of the parts, for finding them.
    static constexpr const char* kOverlayName = "exception_dialog_key";
    static constexpr const char* kTitleName = "exception_dialog_title_key";
    static constexpr const char* kBodyName = "exception_dialog_body_key";
    static constexpr const char* kDetailsName = "exception_dialog_details_key";
    // The scrolling box that holds the details.
    static constexpr const char* kDetailsAreaName = "exception_dialog_details_area_key";

private:
    QPointer<QWidget> m_host;
};

}  // namespace lw
