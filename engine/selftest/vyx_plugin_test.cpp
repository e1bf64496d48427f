/*
 * Creates eight effect plug-ins, sweeps the parameters of each and then times each on one shared
 * two-channel buffer. pluginTest and testPlugins both end in testPluginsWithBlocks, which makes
 * the two passes over the same plug-in objects. The sweep writes each parameter's earlier setting
 * back, so the enable switches set beforehand still count in the timed pass.
 */
#include "selftest/vyx_plugin_test.h"

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/vyx_master_limiter.h"
#include "dsp/vyx_render_parameter_group.h"
#include "dsp/vyx_shape_distortion.h"
#include "dsp/vyx_shape_dither.h"
#include "dsp/vyx_shape_soft_clipper.h"
#include "dsp/vyx_shape_volume.h"
#include "dsp/vyx_shaper_filter.h"
#include "dsp/vyx_shaper_pan.h"
#include "dsp/vyx_shaper_tscheby_filter.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_stop_watch.h"

namespace Vyx::Cre {

namespace {

// 10000 blocks of 1024 samples at 48000 Hz are about 213 seconds of audio for each plug-in.
constexpr int32_t kIterations = 10000;
constexpr int32_t kBlockSize = 1024;
constexpr double kSampleRate = 48000.0;

void info(const std::ostringstream& line) { VYX_TESTclient->traces(VyxSeverity::Info, line); }

void info(const std::string& line) { VYX_TESTclient->traces(VyxSeverity::Info, line); }

// Half the span, truncated to whole units first; a span beyond int's range is
// clamped instead of converted blindly.
float middleOf(float minimum, float maximum) {
    // Subtracted as double, since two floats near opposite ends of their range would overflow to
    // infinity in float.
    const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
    double whole = 0.0;
    if (std::isfinite(span))
        whole =
            std::trunc(std::fmin(std::fmax(span, std::numeric_limits<int>::min()), std::numeric_limits<int>::max()));
    // -60 to 12 gives a span of 72 and a middle of -24; 0 to 5 gives 5 / 2 = 2. An infinite or NaN
    // span leaves whole at 0, so the minimum comes back.
    return minimum + static_cast<float>(static_cast<int>(whole) / 2);
}

void traceStep(VyxRenderParameterI& parameter, const char* stepText, float set, float got) {
    std::ostringstream line;
    line << "Test parameter name:" << parameter.getName() << stepText << set << " get:" << got;
    info(line);
}

void testParameter(VyxRenderParameterI& parameter) {
    // Kept in normalised form and written back by the last line, because the five sets in between
    // leave the parameter at its middle value.
    const float remembered = parameter.getNormalised();
    const auto range = parameter.getNormalisableRange();
    const float minimum = range.minimum;
    const float maximum = range.maximum;
    const float middle = middleOf(minimum, maximum);

    parameter.setNormalized(0.0f);
    traceStep(parameter, " normailised min set:", 0.0f, parameter.getNormalised());
    parameter.setNormalized(1.0f);
    traceStep(parameter, " normailised max set:", 1.0f, parameter.getNormalised());
    parameter.setValue(minimum);
    traceStep(parameter, " value min set:", minimum, parameter.getValue());
    parameter.setValue(maximum);
    traceStep(parameter, " value max set:", maximum, parameter.getValue());
    parameter.setValue(middle);
    traceStep(parameter, " value middle set:", middle, parameter.getValue());

    parameter.setNormalized(remembered);
}

void testParameters(VyxRenderI& plugin) {
    info("Test plugin:" + plugin.getId() + " start");
    info(std::string(43, '='));
    VyxRenderParameterGroupI* layout = plugin.getParameterLayout();
    if (layout == nullptr) return;
    const int32_t count = layout->count();
    info("Test parameter count:" + std::to_string(count));
    // Ids are taken to run from 0 to count - 1. One that finds no parameter is traced as an error
    // and the loop goes on with the next.
    for (int32_t i = 0; i < count; ++i) {
        VyxRenderParameterI* parameter = layout->findById(i);
        if (parameter == nullptr) {
            VYX_TESTclient->traces(VyxSeverity::Error, std::string("Test parameter index missmatch!"));
            continue;
        }
        testParameter(*parameter);
    }
}

void testProcessing(VyxRenderI& plugin, VyxAudioBuffer<float>& buffer, int32_t iterations) {
    const std::string text = "Test audio processing " + std::to_string(iterations) + " times of " + plugin.getId();
    info(text);
    // Created before prepareToPlay, so the reported time covers preparation as well as the blocks;
    // with 0 iterations it covers preparation alone.
    VyxStopWatch watch;
    plugin.prepareToPlay(kSampleRate, kBlockSize);
    for (int32_t i = 0; i < iterations; ++i) plugin.process(buffer, 0, kBlockSize);
    info(text + " Reult: time[ms]:" + std::to_string(watch.sinceStartMS()));
}

void switchOn(VyxRenderI& plugin) {
    if (VyxRenderParameterGroupI* layout = plugin.getParameterLayout())
        if (VyxRenderParameterI* enable = layout->findById(0)) enable->setValue(1.0f);
}

}  // namespace

void pluginTest() {
    info("Test pluginTest start");
    testPlugins();
    info("Test pluginTest end");
}

void testPlugins() { testPluginsWithBlocks(kIterations); }

void testPluginsWithBlocks(int32_t iterations) {
    std::vector<std::shared_ptr<VyxRenderI>> plugins;
    plugins.push_back(std::make_shared<VyxShapeSoftClipper>());
    plugins.push_back(std::make_shared<VyxMasterLimiter>());
    plugins.push_back(std::make_shared<VyxShapeDither>());
    plugins.push_back(std::make_shared<VyxShapeChebyshevFilter>());
    plugins.push_back(std::make_shared<VyxShapeSimpleFilter>());
    plugins.push_back(std::make_shared<VyxShapeDistortion>());
    plugins.push_back(std::make_shared<VyxShapePan>());
    plugins.push_back(std::make_shared<VyxShapeVolume>());
    // Goes by position: the soft clipper, the limiter and the dither must stay the first three
    // entries, or other plug-ins get their parameter 0 set to 1.
    for (size_t i = 0; i < 3; ++i) switchOn(*plugins[i]);

    // Silence in, so every plug-in processes defined samples.
    VyxAudioBuffer<float> buffer(2, kBlockSize);
    buffer.clear();

    for (const auto& plugin : plugins) testParameters(*plugin);
    // The buffer is cleared once only: a later block or plug-in starts from what the call before
    // it left there.
    for (const auto& plugin : plugins) testProcessing(*plugin, buffer, iterations);
}

}  // namespace Vyx::Cre
