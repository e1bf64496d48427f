/*
 * Stores a feedback screenshot and opens the desktop's e-mail composer on it by running xdg-email.
 * sendFeedback checks its settings, names the file after the current UTC time, waits until it is
 * stored, then awaits the launcher's exit code. The launcher turns QProcess signals into one
 * awaited result, so the event loop keeps running meanwhile. Failures reach the caller as
 * exceptions from the awaited task.
 */
#include "devtools/email_sender.h"

#include <QProcess>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "backend/lwsih.h"
#include "content/file_managers.h"
#include "services/device_info.h"
#include "services/logger.h"
#include "services/service_locator.h"

namespace lw {

Task<int> ProcessLauncher::run(QString program, QStringList arguments) {
    auto done = std::make_shared<Completer<int>>();
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // A crash emits both errorOccurred and finished, and is settled here as -1. The process is
    // deleted through deleteLater because this handler runs inside its own signal.
    QObject::connect(process, &QProcess::finished, process, [done, process](int code, QProcess::ExitStatus status) {
        done->complete(status == QProcess::NormalExit ? code : -1);
        process->deleteLater();
    });
    // A program that fails to start never emits finished, so this branch must both end the wait
    // and free the process. Other errors are ignored here, which keeps the completer from being
    // completed twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [done, process, program](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            done->completeError(
                std::make_exception_ptr(std::runtime_error("Could not start " + program.toStdString())));
            process->deleteLater();
        }
    });
    process->start();
    co_return co_await done->future();
}

EmailSender::EmailSender(std::shared_ptr<IFeedbackFileManager> files, std::shared_ptr<IProgramLauncher> launcher,
                         std::string supportAddress)
    : m_files(std::move(files)), m_launcher(std::move(launcher)), m_supportAddress(std::move(supportAddress)) {}

std::string EmailSender::supportAddressSetting() {
    try {
        return ServiceLocator::instance().get<ILWSIH>()->getSync(LWSIKey::SupportEmailAddress);
    } catch (const std::exception& e) {
        // A failed read becomes an empty address, which sendFeedback later rejects.
        Logger::instance().error(LogModule::general, std::string("No support address: ") + e.what());
        return {};
    }
}

std::string EmailSender::screenshotName(std::chrono::system_clock::time_point utc) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(utc.time_since_epoch()).count();
    // Rounds down for times before 1970 too, so the fraction stays within 0 to 999999: -1
    // microsecond gives second -1 and fraction 999999, where plain division would give second 0
    // and a negative fraction.
    const std::time_t seconds = static_cast<std::time_t>(micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000);
    const long long fraction = micros - static_cast<long long>(seconds) * 1000000;
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03lld", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, fraction / 1000);
    std::string name = text;
    // A fraction of 123456 ends the name in ".123456Z", and 123000 in ".123Z".
    if (fraction % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03lld", fraction % 1000);
        name += text;
    }
    return name + "Z";
}

std::string EmailSender::subject() {
    return "Lorewell app feedback, Device Id: " + DeviceIdStorage::instance().deviceId().value_or(std::string());
}

Task<void> EmailSender::sendFeedback(std::string text, QByteArray screenshot) {
    // Both checks come before the storing, so a refused call leaves no screenshot behind.
    if (!m_files) throw std::runtime_error("No feedback folder");
    if (m_supportAddress.empty()) throw std::runtime_error("No support address is set");
    const std::string name = screenshotName(timeSource().wallNow());
    const std::filesystem::path file =
        co_await m_files->storeScreenshot(name, std::vector<std::uint8_t>(screenshot.begin(), screenshot.end()));
    const QStringList arguments = {QStringLiteral("--utf8"),
                                   QStringLiteral("--subject"),
                                   QString::fromStdString(subject()),
                                   QStringLiteral("--body"),
                                   QString::fromStdString(text),
                                   QStringLiteral("--attach"),
                                   QString::fromStdString(file.string()),
                                   QString::fromStdString(m_supportAddress)};
    const int code = co_await m_launcher->run(QStringLiteral("xdg-email"), arguments);
    if (code != 0) throw std::runtime_error("xdg-email ended with code " + std::to_string(code));
}

}  // namespace lw
