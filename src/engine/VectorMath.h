#pragma once

namespace zvl
{
/** Four floats worked on together; the same IEEE operations as on one float, lane by lane, so
    two channels run side by side give exactly the samples each gives alone. */
using Float4 = float __attribute__ ((vector_size (16)));

inline Float4 broadcast (float v) noexcept
{
    return Float4 { v, v, v, v };
}

/** Sum of a[i] * b[i]. Independent partial sums keep several multiply-adds in flight, which the
    compiler will not do by itself for a float reduction. */
inline float dotProduct (const float* a, const float* b, int count) noexcept
{
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
        s4 += a[i + 4] * b[i + 4];
        s5 += a[i + 5] * b[i + 5];
        s6 += a[i + 6] * b[i + 6];
        s7 += a[i + 7] * b[i + 7];
    }
    for (; i < count; ++i)
        s0 += a[i] * b[i];
    return ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
}
} // namespace zvl
