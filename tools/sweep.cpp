#include "sweep.h"

#include <algorithm>
#include <cmath>

namespace tool {

SweepLaw::SweepLaw(double from, double to, bool sweep, bool exponential, long long frames)
    : m_from(from), m_to(to), m_sweep(sweep), m_exponential(sweep && exponential), m_frames(frames)
{
    if (m_exponential && m_frames > 1)
        m_step = std::pow(m_to / m_from, 1.0 / static_cast<double>(m_frames - 1));
}

double SweepLaw::fraction(long long n) const
{
    return m_frames > 1 ? static_cast<double>(n) / static_cast<double>(m_frames - 1) : 0.0;
}

double SweepLaw::formula(long long n) const { return m_from * std::pow(m_to / m_from, fraction(n)); }

void SweepLaw::anchor(long long n)
{
    const long long last = m_frames - 1;
    m_value = n == last && n > 0 ? m_to : formula(n);
    // On to the next anchor, or to the last frame if that comes first.
    m_countdown = std::min(anchor_frames, last - n) - 1;
}

void SweepLaw::seek(long long frame)
{
    // From the anchor at or before `frame`, so that the values are the ones
    // a sweep from the first frame gives, wherever it is picked up.
    m_frame = frame - frame % anchor_frames;
    m_countdown = 0;
    while (m_frame < frame)
        next();
}

double SweepLaw::at(long long frame) const
{
    SweepLaw law = *this;
    law.seek(frame);
    return law.next();
}

}  // namespace tool
