#include "MediaSpectrum.h"

#include "LocalMediaJob.h"

#include <cstring>
#include <mutex>

namespace {

// FFTW's planner keeps process-wide state and is not thread-safe; only fftwf_execute is.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

MediaSpectrum::MediaSpectrum(int n)
    : m_size(n)
{
    std::lock_guard guard(plannerLock());
    m_left = fftwf_alloc_real(size_t(n));
    m_right = fftwf_alloc_real(size_t(n));
    m_real = fftwf_alloc_real(size_t(n));
    m_imag = fftwf_alloc_real(size_t(n));
    if (m_left && m_right && m_real && m_imag) {
        // Estimated plans: measuring costs a noticeable part of a second per size, gains
        // nothing measurable at these lengths, and would make results vary from run to run.
        const unsigned flags = FFTW_ESTIMATE;
        const fftw_iodim dimension {n, 1, 1};
        m_forward = fftwf_plan_guru_split_dft(1, &dimension, 0, nullptr, m_left, m_right, m_real, m_imag, flags);
        // FFTW's split transforms always run forward; swapping the real and imaginary parts of
        // both sides turns that into the inverse.
        m_inverse = fftwf_plan_guru_split_dft(1, &dimension, 0, nullptr, m_imag, m_real, m_right, m_left, flags);
    }
    if (!m_forward || !m_inverse) {
        if (m_forward)
            fftwf_destroy_plan(m_forward);
        if (m_inverse)
            fftwf_destroy_plan(m_inverse);
        fftwf_free(m_left);
        fftwf_free(m_right);
        fftwf_free(m_real);
        fftwf_free(m_imag);
        throw LocalMediaJob::Failure(QStringLiteral("The audio processor could not start."));
    }
    // Planning may scribble over the buffers.
    for (float* buffer : {m_left, m_right, m_real, m_imag})
        std::memset(buffer, 0, sizeof(float) * size_t(n));
}

MediaSpectrum::~MediaSpectrum()
{
    std::lock_guard guard(plannerLock());
    fftwf_destroy_plan(m_forward);
    fftwf_destroy_plan(m_inverse);
    fftwf_free(m_left);
    fftwf_free(m_right);
    fftwf_free(m_real);
    fftwf_free(m_imag);
}
