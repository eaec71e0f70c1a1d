#pragma once

#include <fftw3.h>

// One forward and one inverse complex DFT of a fixed length n with their buffers, in split
// form: the time-domain signal is `left` + i·`right`, its spectrum `real` + i·`imag`. Neither
// direction scales, so a forward then inverse transform multiplies by n.
class MediaSpectrum {
public:
    // Plans both transforms; throws LocalMediaJob::Failure when FFTW refuses.
    explicit MediaSpectrum(int n);
    ~MediaSpectrum();
    MediaSpectrum(const MediaSpectrum&) = delete;
    MediaSpectrum& operator=(const MediaSpectrum&) = delete;

    int size() const { return m_size; }
    float* left() { return m_left; }
    float* right() { return m_right; }
    float* real() { return m_real; }
    float* imag() { return m_imag; }

    // left, right -> real, imag
    void analyze() { fftwf_execute(m_forward); }
    // real, imag -> left, right
    void synthesize() { fftwf_execute(m_inverse); }
    // The same transforms on other arrays of n floats, aligned to 64 bytes (or as
    // fftwf_alloc_real aligns). Unlike the planning these may run on any thread, also at once.
    void analyze(const float* left, const float* right, float* real, float* imag) const
    {
        fftwf_execute_split_dft(m_forward, const_cast<float*>(left), const_cast<float*>(right), real, imag);
    }
    void synthesize(const float* real, const float* imag, float* left, float* right) const
    {
        fftwf_execute_split_dft(m_inverse, const_cast<float*>(imag), const_cast<float*>(real), right, left);
    }

private:
    int m_size;
    float* m_left = nullptr;
    float* m_right = nullptr;
    float* m_real = nullptr;
    float* m_imag = nullptr;
    fftwf_plan m_forward = nullptr;
    fftwf_plan m_inverse = nullptr;
};
