// sweep.h - the values a swept control takes across a file, frame by frame:
// a straight line from `from` to `to`, or (a frequency in hertz) an
// exponential, from * (to / from)^t, where t = frame / (frames - 1) runs
// from 0 at the first frame to 1 at the last.
//
// An exponential value costs one multiplication a frame, not a power: every
// anchor_frames-th frame is the formula's value, and each frame between is
// the frame before times the ratio from one frame to the next. A value thus
// strays from the formula's by fewer than anchor_frames roundings of a double
// (a relative 1e-13 at most), however long the file, and its pin sample (a
// float) is the formula's or the float beside it. Its first frame is `from`
// and its last `to`, exactly. The line is the formula itself. Run the
// arithmetic in the host's regime (host/arithmetic_scope.h), so the values
// are the same on every thread.
#pragma once

#include <algorithm>

namespace tool {

class SweepLaw {
public:
    // Frames between two values computed from the formula.
    static constexpr long long anchor_frames = 256;

    // A sweep across `frames` frames; `sweep` false holds `from` throughout.
    SweepLaw(double from, double to, bool sweep, bool exponential, long long frames);

    // Makes next() give frame `frame`'s value, then each following frame's.
    void seek(long long frame);
    // The value of the frame seek() or the last next() left it at; frames
    // follow on, the cost of a multiplication (a line: a division) each.
    double next()
    {
        const long long n = m_frame++;
        if (!m_exponential)
            return m_sweep ? m_from + (m_to - m_from) * fraction(n) : m_from;
        if (m_countdown > 0) {
            --m_countdown;
            m_value *= m_step;
        } else {
            anchor(n);
        }
        return m_value;
    }

    // The same for the next `count` frames in turn, each value given to
    // put(i, value) for i from 0: next() in a loop, with the state in registers.
    template <class Put>
    void next(int count, Put&& put)
    {
        if (!m_exponential) {
            for (int i = 0; i < count; ++i)
                put(i, next());
            return;
        }
        for (int i = 0; i < count;) {
            if (m_countdown <= 0) {
                anchor(m_frame++);
                put(i++, m_value);
                continue;
            }
            const int run = static_cast<int>(std::min<long long>(count - i, m_countdown));
            const double step = m_step;
            double value = m_value;
            for (int k = 0; k < run; ++k) {
                value *= step;
                put(i + k, value);
            }
            m_value = value;
            m_countdown -= run;
            m_frame += run;
            i += run;
        }
    }

    // Frame `frame`'s value on its own: what next() gives there.
    double at(long long frame) const;

private:
    double fraction(long long n) const;  // t at frame n
    double formula(long long n) const;   // from * (to / from)^t
    // Sets frame n's value (an anchor's, or the last frame's) and the count
    // of frames that follow on by multiplication.
    void anchor(long long n);

    double m_from, m_to;
    bool m_sweep, m_exponential;  // m_exponential only with m_sweep
    long long m_frames;
    double m_step = 1.0;   // exponential: the ratio of a frame's value to the one before
    long long m_frame = 0;  // the frame next() gives
    double m_value = 0.0;   // exponential: the value of frame m_frame - 1
    long long m_countdown = 0;  // exponential: frames from m_frame on that multiply before the next anchor
};

}  // namespace tool
