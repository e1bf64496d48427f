// The catalogue metadata update over a generated backend catalogue (5,000 aliases by
// default) that a stand-in backend of its own serves on loopback: the whole update once,
// over real HTTP, with the time the UI loop stayed busy after the fetches (the building
// runs on a worker); then all the work after the fetches (processing, linking, the
// post-processing, the query, the analysis and the statistics lines) on one thread, timed
// again and again on the same received lists: what the UI loop would carry without the
// worker.
//
//   lw_vorn_metadata_measure [--aliases N] [--rounds R]

#include <QCoreApplication>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/keycloak_authenticator.h"
#include "backend/vorn_asset_metadata_service.h"
#include "backend_stand_in.h"
#include "backend_test_support.h"
#include "runtime/dispatcher.h"
#include "vorn_catalogue_builder.h"

namespace {

using namespace lw;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Dispatcher::instance().runPending();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int aliases = 5000;
    int rounds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--aliases") aliases = std::max(2, std::atoi(argv[i + 1]));
        if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }

    lw::test::BackendStandInProcess::Options options;
    options.program = LW_BACKEND_PROGRAM;
    options.accountsFile = LW_BACKEND_ACCOUNTS;
    lw::test::BackendStandInProcess process(options);
    const lw::test::BackendStandIn& standIn = process.backend();
    standIn.loadCatalogue(lw::test::generatedVornCatalogue(aliases).json());

    auto environments = std::make_shared<lw::test::BackendFixedEnvironments>();
    const lw::test::BackendStandInAccount anonymous = standIn.anonymousAccount();
    environments->production.clientId = standIn.clientId();
    environments->production.clientSecret = standIn.clientSecret();
    environments->production.anonymousUserName = anonymous.username;
    environments->production.anonymousUserPassword = anonymous.password;
    environments->production.vornTacUrl = standIn.httpBase();
    environments->production.vornAuthUrl = standIn.httpBase();
    auto factory = std::make_shared<UserFactory>(environments);
    auto users = std::make_shared<UserRepository>(std::make_shared<lw::test::BackendMemoryUserStore>(), factory);
    auto http = std::make_shared<QtHttpClient>();
    auto client = std::make_shared<HttpRemoteClient>(
        http, std::make_shared<KeycloakAuthenticator>(http, users, environments),
        std::vector<std::shared_ptr<IRequestInterceptor>>{
            std::make_shared<DeviceInterceptor>(std::make_shared<lw::test::BackendDevice>()),
            std::make_shared<TokenInterceptor>(users), std::make_shared<ContentTypeInterceptor>()},
        std::vector<std::shared_ptr<IResponseInterceptor>>{std::make_shared<HttpErrorInterceptor>()});
    VornAssetMetadataService service(std::make_shared<VornApi>(client, environments));

    const Clock::time_point start = Clock::now();
    Task<void> update = service.updateData();
    while (!update.isDone()) pump();
    const Clock::duration whole = Clock::now() - start;
    if (update.hasError()) {
        std::fprintf(stderr, "the update failed: %s\n", Error(update.error()).text().c_str());
        return 1;
    }

    // Wall time, and the thread's own CPU time, which a busy machine does not inflate.
    std::vector<double> steps;
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round) {
        const double cpuBegin = threadCpuMilliseconds();
        const Clock::time_point begin = Clock::now();
        service.processReceived();
        steps.push_back(milliseconds(Clock::now() - begin));
        cpu.push_back(threadCpuMilliseconds() - cpuBegin);
    }
    std::sort(steps.begin(), steps.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("catalogue: %zu aliases, %zu asset variants, %zu assets\n", service.aliases().size(),
                service.assetVariants().size(), service.assets().size());
    std::printf("updateData over HTTP (fetch and steps 2-8): %.1f ms\n", milliseconds(whole));
    std::printf("updateData: UI loop busy after the fetches (snapshot, swap, reports, statistics): %.2f ms\n",
                static_cast<double>(service.lastUpdateLoopTime().count()) / 1000.0);
    std::printf("steps 2-8 all on one thread, %d rounds: median %.2f ms, min %.2f ms, max %.2f ms\n", rounds,
                steps[steps.size() / 2], steps.front(), steps.back());
    std::printf("steps 2-8 all on one thread, its CPU time: median %.2f ms, min %.2f ms\n", cpu[cpu.size() / 2],
                cpu.front());
    std::printf("query index built on first use: ");
    const Clock::time_point indexStart = Clock::now();
    const auto variant = service.query()->getAssetVariantFromAliasPC("APC-0");
    std::printf("%.2f ms (%s)\n", milliseconds(Clock::now() - indexStart), variant ? "found" : "missing");
    return 0;
}
