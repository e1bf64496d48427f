// Demo links from outside: an address handed over by the operating system or another
// start of the program. The first line of the input is the link as the listener sees it,
// the rest (when present) an address parsed by the URL parameter handler directly, so
// that both the listener's test and the parser are driven. A refusal is an invalid
// result; a crash or a sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_app.h"
#include "services/lw_exception_handler.h"
#include "shell/lw_url_parameters.h"

namespace {

// Refused links are reported, as in the program; the reports are shown (and so dropped)
// after each input, or the growing queue would make every run a leak scan.
class DismissingDialogs : public lw::IExceptionDialogs {
public:
    lw::Task<lw::DevErrorDialogChoice> showDevErrorDialog(std::shared_ptr<const lw::LWExceptionData>) override {
        co_return lw::DevErrorDialogChoice::ok;
    }
    lw::Task<lw::SevereErrorDialogChoice> showSevereErrorDialog(std::shared_ptr<const lw::LWExceptionData>,
                                                                bool) override {
        co_return lw::SevereErrorDialogChoice::continueRunning;
    }
};

void dismissReports() {
    static DismissingDialogs dialogs;
    lw::LWExceptionPresentation& presentation = lw::LWExceptionHandler::instance().presentation();
    for (std::size_t left = presentation.queue().size(); left > 0; --left) {
        lw::Task<void> shown = presentation.showException(dialogs);
    }
}

// Test values of the right lengths; the seeds' passwords are encrypted with them.
const lw::LWUrlParameterSettings kSettings{
    "assets.vorn.invalid", lw::LWDemoLinkCipher{"0123456789abcdef0123456789ABCDEF", "fedcba9876543210"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string link = newline == std::string::npos ? input : input.substr(0, newline);
    const std::string address = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    if (const std::optional<std::string> route = lw::demoRouteForLink(link)) {
        if (route->rfind("/demo_mode?", 0) != 0) __builtin_trap();
        lw::LWUrlParameterHandler handler(kSettings);
        const lw::LWUrlParseResult result = handler.parse(*route);
        if (!result.parameterSet) __builtin_trap();
    }
    lw::LWUrlParameterHandler handler(kSettings);
    const lw::LWUrlParseResult result = handler.parse(address);
    // A valid result has every required parameter set.
    if (result.valid && (result.value("version").empty() || result.value("user").empty())) __builtin_trap();
    (void)lw::UrlUtil::redactPassword(address);
    dismissReports();
    return 0;
}
