// One step of the layer level smoother against the real engine and plug-in, bound by name
// as in the product. The step runs on the UI loop every 50 ms while an intensity or mood
// change is smoothed, and sets every layer of every live playback through the channel
// strip; it must stay far below a frame (16.7 ms at 60 Hz) so the screens never stutter.
//
// The engine runs on SDL's dummy driver (real-time pulls, no hardware) with the project
// the fixture generator writes; the playbacks are selected, so the engine mixes them while
// the steps run. Prints, per number of live playbacks and layers, the mean, median and
// 99th percentile and worst time of one step and the mean cost of one layer volume call.
//
// By default the steps come every 50 ms as on the UI loop, the loop running in between;
// --back-to-back runs them without a pause, which keeps the engine's render lock as
// contended as it can be.
//
// Usage: lw_levels_smoothing_tick [steps per case, default 100] [--back-to-back]

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/vyx_engine.h"
#include "bridge/vyx_integration_service.h"
#include "bridge/vyx_method_channels.h"
#include "bridge/vyx_native_api.h"
#include "bridge/vyx_platform.h"
#include "bridge/vyx_playback_stack.h"
#include "fake_asset_file_manager.h"
#include "runtime/dispatcher.h"
#include "soundboard/playback_smoothers.h"
#include "vyx_bridge/vyx_bridge.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Done>
bool runUntil(Done done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto end = Clock::now() + bound;
    while (!done() && Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        lw::Dispatcher::instance().runPending();
    }
    return done();
}

struct Figures {
    double meanUs = 0;
    double medianUs = 0;
    double p99Us = 0;
    double worstUs = 0;
};

Figures measure(lw::PlaybackLevelsSmoother& smoother, const std::vector<std::shared_ptr<lw::VyxPagePlayback>>& live,
                std::size_t layers, int steps, bool paced) {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(steps));
    for (int step = 0; step < steps; ++step) {
        // A long smoothing, retargeted now and then as a dragged slider does.
        if (step % 40 == 0) {
            const double target = (step / 40) % 2 == 0 ? 0.9 : 0.2;
            for (const auto& playback : live) {
                smoother.resetSmoothee(playback, std::vector<double>(layers, target), std::vector<double>(layers, 0.5));
            }
            smoother.scheduleTimer(3600 * 1000, 50);
            smoother.cancelTimer();
        }
        const auto start = Clock::now();
        smoother.tick();
        const auto end = Clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (paced) {
            const auto next = start + std::chrono::milliseconds(50);
            runUntil([&] { return Clock::now() >= next; });
        }
    }
    std::sort(samples.begin(), samples.end());
    Figures figures;
    for (double s : samples) {
        figures.meanUs += s;
    }
    figures.meanUs /= static_cast<double>(samples.size());
    figures.medianUs = samples[samples.size() / 2];
    figures.p99Us = samples[samples.size() * 99 / 100];
    figures.worstUs = samples.back();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
    int steps = 100;
    bool paced = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--back-to-back") {
            paced = false;
        } else {
            steps = std::max(1, std::atoi(argv[i]));
        }
    }

    QTemporaryDir scratch;
    const std::string generated = scratch.path().toStdString() + "/generated";
    const std::string content = scratch.path().toStdString() + "/content";
    if (QProcess::execute(LW_FIXTURE_GENERATOR, {QString::fromStdString(generated)}) != 0) {
        std::fprintf(stderr, "the fixture generator failed\n");
        return 1;
    }
    std::filesystem::create_directories(content);
    std::filesystem::copy(generated + "/projects", content, std::filesystem::copy_options::recursive);

    lw::VyxMethodChannels channels;
    lw::ScopedVyxMethodChannels channelScope(channels);
    VyxBridgePlugin_RegisterWithRegistrar(channels.registrar());
    auto service =
        std::make_shared<lw::VyxIntegrationService>(std::make_shared<lw::test::FolderAssetFileManager>(content));
    lw::Task<void> start = service->load(std::nullopt);
    if (!runUntil([&] { return start.isDone(); }) || start.hasError()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }

    int status = 0;
    {
        lw::VyxPlaybackStackPtr stack = lw::VyxEngine::instance().playbackStackFactory.get("Globals");
        lw::Task<std::shared_ptr<lw::VyxProject>> loading = stack->loadProject(content + "/demo/project.vyxmodel");
        if (!runUntil([&] { return loading.isDone(); }) || loading.hasError()) {
            std::fprintf(stderr, "the project did not load\n");
            return 1;
        }
        const auto pages = loading.result()->getLoadedPages();
        if (!pages || pages->empty()) {
            std::fprintf(stderr, "the project has no pages\n");
            return 1;
        }

        std::vector<std::shared_ptr<lw::VyxPagePlayback>> playbacks;
        for (int i = 0; i < 16; ++i) {
            auto playback = (*pages)[static_cast<std::size_t>(i) % pages->size()]->createPlayback();
            if (!playback) {
                std::fprintf(stderr, "no playback\n");
                return 1;
            }
            playback->selectInstant(0, {});
            playbacks.push_back(playback);
        }
        runUntil([&] {
            return std::all_of(playbacks.begin(), playbacks.end(),
                               [](const auto& p) { return p->state() == lw::VyxPlaybackState::playing; });
        });

        std::printf("one smoothing step against the engine, %d steps per case, %s\n", steps,
                    paced ? "one every 50 ms" : "back to back");
        std::printf("%10s %7s %10s %10s %10s %10s %12s\n", "playbacks", "layers", "mean us", "median us", "p99 us",
                    "worst us", "us per call");
        for (std::size_t live : {1u, 4u, 16u}) {
            for (std::size_t layers : {4u, 8u}) {
                lw::PlaybackLevelsSmoother smoother;
                std::vector<std::shared_ptr<lw::VyxPagePlayback>> subset(playbacks.begin(), playbacks.begin() + live);
                const Figures f = measure(smoother, subset, layers, steps, paced);
                std::printf("%10zu %7zu %10.2f %10.2f %10.2f %10.2f %12.3f\n", live, layers, f.meanUs, f.medianUs,
                            f.p99Us, f.worstUs, f.meanUs / static_cast<double>(live * layers));
            }
        }

        for (const auto& playback : playbacks) {
            playback->unSelectInstant(0);
        }
        runUntil([&] {
            return std::all_of(playbacks.begin(), playbacks.end(),
                               [](const auto& p) { return p->state() == lw::VyxPlaybackState::stopped; });
        });
        for (const auto& playback : playbacks) {
            playback->destroy();
        }
    }
    service->unload();
    lw::VyxRegistries::reset();
    std::string error;
    if (void* shutdown = lw::VyxNativeAPI::processResolver()("VyxPlatform_Shutdown", error)) {
        reinterpret_cast<std::int32_t (*)()>(shutdown)();
    }
    lw::VyxPlatform::resetInstance();
    return status;
}
