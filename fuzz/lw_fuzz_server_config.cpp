// The online server configuration, a YAML document from the asset host. The first line of
// the input is the running version (so that the version comparison is driven too), the
// rest is the document. A refusal is an exception; a crash or a sanitizer report is a
// finding.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <yaml-cpp/yaml.h>

#include "backend/lw_server_config.h"
#include "fuzz_app.h"
#include "services/lw_exception_handler.h"

namespace {

// Versions that cannot be compared are reported, as in the program; the reports are shown
// (and so dropped) after each input, or the growing queue would make every run a leak scan.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string version = newline == std::string::npos ? input : input.substr(0, newline);
    const std::string document = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    try {
        const YAML::Node node = YAML::Load(document);
        (void)lw::LWServerConfigReader(node).genericRead(version);
        lw::LWServerConfig config;
        config.read(node, version);
    } catch (const std::exception&) {
        // Refused: yaml-cpp's parse error or the reader's FormatException.
    }
    dismissReports();
    return 0;
}
