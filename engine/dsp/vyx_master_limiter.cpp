/*
 * Limits a stereo block frame by frame. Per block, process() turns the parameters into linear
 * levels and per-frame gain factors. Per frame, it measures a peak, chooses a target gain, moves
 * the current gain towards it and applies the result to the previous frame. Target gain, current
 * gain, hold counter and delay line carry over between blocks, so prepareToPlay() must set them
 * before the first one.
 */
#include "dsp/vyx_master_limiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/vyx_math.h"

namespace Vyx::Cre {

VyxMasterLimiter::VyxMasterLimiter()
    : m_enable("Enable", Enable, VyxStringArray("OFF", "On"), 0),
      m_threshold("Threshhold", Threshhold, -20.0f, -0.1f, -10.0f, "dB"),
      m_lookAhead("LookAHead", LookAHead, 0.0f, 1000.0f, 500.0f, "us"),
      m_attack("Attack", Attack, 0.0f, 1000.0f, 100.0f, "us"),
      m_hold("Hold", Hold, 0.0f, 10.0f, 0.0f, "ms"),
      m_release("Release", Release, 0.0f, 1000.0f, 250.0f),
      m_limit("Limit", Limit, -6.0f, 0.0f, -1.0f, "dB"),
      m_delay(2, 48000) {
    m_group.add(&m_enable);
    m_group.add(&m_threshold);
    m_group.add(&m_lookAhead);
    m_group.add(&m_attack);
    m_group.add(&m_hold);
    m_group.add(&m_release);
    m_group.add(&m_limit);
    // The delayed frame is read before anything was written to it.
    m_delay.clear();
}

void VyxMasterLimiter::prepareToPlay(double sampleRate, int32_t) {
    m_sampleRate = static_cast<float>(sampleRate);
    m_holdCounter = 0.0f;
    // Release multiplies the current gain, so starting from 0 it could never climb; 1 means no
    // reduction.
    m_currentGain = 1.0f;
    m_k = 8.65617f;
    m_targetGain = 1.0f;
    m_delay.clear();
}

void VyxMasterLimiter::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    if (m_enable.getValue() < 0.5f || buffer.getNumChannels() != 2) return;
    // Unprepared, every level conversion divides by zero and the output is NaN.
    if (m_k == 0.0f) return;

    const float theta = m_threshold.getValue();
    const float threshold = std::exp(theta / m_k);
    if (theta >= -0.1f) {
        m_targetGain = 1.0f;
        m_currentGain = 1.0f;
    }
    const float attack = range(m_attack.getValue(), 0.0f, 1000.0f);
    const float hold = range(m_hold.getValue(), 0.0f, 10.0f) / 1000.0f * m_sampleRate;
    const float release = range(m_release.getValue(), 0.0f, 1000.0f);

    float attackSamples = m_sampleRate * attack / 1000000.0f;
    float releaseSamples = m_sampleRate * release / 1000.0f;
    if (attackSamples < 0.0f) attackSamples = 0.0f;
    if (releaseSamples < 0.0f) releaseSamples = 0.0f;
    // A length of zero makes the change immediate.
    constexpr float kImmediate = std::numeric_limits<float>::infinity();
    // The factor is the per-frame ratio that covers the whole distance between threshold and unity
    // in attackSamples frames. At 48000 Hz, 100 us is 4.8 frames; with a threshold of -10 the
    // factor is about 1.27. Release works the same way over its own length.
    const float attackFactor = attackSamples > 0.0f ? std::exp(-theta / attackSamples / m_k) : kImmediate;
    const float releaseFactor = releaseSamples > 0.0f ? std::exp(-theta / releaseSamples / m_k) : kImmediate;

    const float ceiling = std::exp(m_limit.getValue() / m_k);
    // With threshold -10 and limit -1, the levels are about 0.315 and 0.891, so the make-up gain
    // is about 2.83.
    const float makeup = ceiling / threshold;

    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    float* delayLeft = m_delay.getWritePointer(0);
    float* delayRight = m_delay.getWritePointer(1);

    for (int32_t i = 0; i < n; ++i) {
        const float xL = left[i];
        const float xR = right[i];
        delayLeft[m_writeIndex] = xL;
        delayRight[m_writeIndex] = xR;
        // The index flips between 0 and 1. After the write it points at the other slot, which
        // holds the preceding frame.
        m_writeIndex = m_writeIndex > 0 ? 0 : m_writeIndex + 1;
        const float dL = delayLeft[m_writeIndex];
        const float dR = delayRight[m_writeIndex];

        // Both the incoming and the delayed frame count, so the gain starts to fall one frame
        // before a new peak is output.
        const float peak = std::max(std::max(std::fabs(xL), std::fabs(xR)), std::max(std::fabs(dL), std::fabs(dR)));
        float targetNow;
        if (peak > threshold) {
            m_holdCounter = 0.0f;
            targetNow = threshold / peak;
            // With a hold time set, the target can only fall until the hold runs out, so a smaller
            // peak after a large one does not raise it.
            if (hold != 0.0f) targetNow = std::min(m_targetGain, targetNow);
            m_targetGain = targetNow;
        } else {
            m_holdCounter += 1.0f;
            // A hold of 1 ms at 48000 Hz keeps the target for 48 quiet frames and releases it on
            // the 49th. With no hold, the first quiet frame releases it.
            if (m_holdCounter > hold) {
                m_targetGain = 1.0f;
                targetNow = 1.0f;
            } else {
                targetNow = m_targetGain;
            }
        }

        float g;
        if (m_currentGain > targetNow)
            g = attackFactor == kImmediate ? targetNow : std::max(targetNow, m_currentGain / attackFactor);
        else
            g = releaseFactor == kImmediate ? targetNow : std::min(targetNow, m_currentGain * releaseFactor);

        const float yL = dL * makeup * g;
        const float yR = dR * makeup * g;
        // If the attack was too slow for this frame, the output is clipped below and the next
        // frame starts directly from the target.
        m_currentGain = std::max(std::fabs(yL), std::fabs(yR)) > ceiling ? targetNow : g;
        left[i] = range(yL, -ceiling, ceiling);
        right[i] = range(yR, -ceiling, ceiling);
    }
}

}  // namespace Vyx::Cre
