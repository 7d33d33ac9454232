#pragma once
// A second-order low-pass section (RBJ audio-EQ cookbook), cascaded for the
// steeper slopes the intensity levels use.
//
// Thread contract: a Biquad is one stream's state; use one per channel.

#include <cmath>
#include <numbers>

namespace sonavell::devserver::conversion {

class Biquad {
public:
    static Biquad lowPass(double cutoffHz, double sampleRate, double q = std::numbers::sqrt2 / 2.0)
    {
        const double w0 = 2.0 * std::numbers::pi * cutoffHz / sampleRate;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double cosw0 = std::cos(w0);
        const double a0 = 1.0 + alpha;
        Biquad filter;
        filter.m_b0 = (1.0 - cosw0) / 2.0 / a0;
        filter.m_b1 = (1.0 - cosw0) / a0;
        filter.m_b2 = filter.m_b0;
        filter.m_a1 = -2.0 * cosw0 / a0;
        filter.m_a2 = (1.0 - alpha) / a0;
        return filter;
    }

    double process(double x)
    {
        const double y = m_b0 * x + m_z1;
        m_z1 = m_b1 * x - m_a1 * y + m_z2;
        m_z2 = m_b2 * x - m_a2 * y;
        return y;
    }

private:
    double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_z1 = 0, m_z2 = 0;
};

// Q values of a fourth-order Butterworth low-pass built from two sections.
inline constexpr double kButterworth4Q[] = {0.54119610, 1.30656296};

} // namespace sonavell::devserver::conversion
