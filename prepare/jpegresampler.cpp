#include "jpegresampler.h"

#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VEPRA_RESAMPLER_AVX2
#endif

namespace {

const int weightBits = 14;
const int one = 1 << weightBits;

// A tent a fifth wider than the pixels an output pixel covers, or as wide as a source pixel
// when enlarging. Sharper filters keep more of the reduced decode's aliasing and of a photo's
// grain, and come out further from an exact fit of the whole photo.
const double support = 1.0;
const double widening = 1.2;

double tent(double x)
{
    x = std::abs(x);
    return x < 1 ? 1 - x : 0;
}

// The row scaled down keeps this much of the fraction, as rounding it to bytes between the
// two filters would add as much noise again as the final rounding does. Seven bits keep a
// byte's sums of positive weights within a 16-bit lane.
const int fractionBits = 7;
const int downShift = weightBits - fractionBits;
const int acrossShift = weightBits + fractionBits;

// Rows the decoder hands over at a time to a thread that scales.
const int batchRows = 16;

qint16 downSum(int sum)
{
    return qint16(qBound(0, (sum + (1 << (downShift - 1))) >> downShift, 255 << fractionBits));
}

uchar clamped(int sum)
{
    return uchar(qBound(0, (sum + (1 << (acrossShift - 1))) >> acrossShift, 255));
}

#ifdef VEPRA_RESAMPLER_AVX2
// The filter down sixteen bytes at a time where the processor has AVX2, which the build does
// not assume: each byte widened in place, beside the same byte of the next row, so that the
// sums come out in order. Returns how many bytes it made.
__attribute__((target("avx2"))) qsizetype downWide(const uchar *const *rows, int count,
                                                   const quint32 *pairWeights, qint16 *down,
                                                   qsizetype bytes)
{
    const __m256i rounding = _mm256_set1_epi32(1 << (downShift - 1));
    const int pairs = (count + 1) / 2;
    qsizetype at = 0;
    for (; at + 16 <= bytes; at += 16) {
        __m256i low = rounding;
        __m256i high = rounding;
        for (int pair = 0; pair < pairs; ++pair) {
            const int tap = 2 * pair;
            const __m256i first = _mm256_cvtepu8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[tap] + at)));
            const __m256i second = tap + 1 < count ? _mm256_cvtepu8_epi16(_mm_loadu_si128(
                                           reinterpret_cast<const __m128i *>(rows[tap + 1] + at)))
                                                   : _mm256_setzero_si256();
            const __m256i weights = _mm256_set1_epi32(int(pairWeights[pair]));
            low = _mm256_add_epi32(
                    low, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), weights));
            high = _mm256_add_epi32(
                    high, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), weights));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(down + at),
                            _mm256_packs_epi32(_mm256_srai_epi32(low, downShift),
                                               _mm256_srai_epi32(high, downShift)));
    }
    return at;
}

const bool hasAvx2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

JpegResampler::JpegResampler(const QSize &from, QImage *target, int channels,
                             QImageIOHandler::Transformations turn)
    : m_target(target),
      m_sourceRows(from.height()),
      m_channels(channels),
      m_turn(turn),
      m_size(turn & QImageIOHandler::TransformationRotate90 ? target->size().transposed()
                                                            : target->size()),
      m_down(taps(from.height(), m_size.height()))
{
    // Across, every output pixel has as many taps, padded with nothing, for a loop the
    // compiler unrolls.
    const QList<Taps> across = taps(from.width(), m_size.width());
    for (const Taps &pixel : across)
        m_tapCount = qMax(m_tapCount, int(pixel.weights.size()));
    // An even count, for the filter that takes two taps at a time.
    m_tapCount = qMin(m_tapCount + m_tapCount % 2, from.width());
    for (const Taps &pixel : across) {
        const int first = qMin(pixel.first, from.width() - m_tapCount);
        m_acrossFirst.push_back(first);
        for (int at = first; at < first + m_tapCount; ++at) {
            const int tap = at - pixel.first;
            m_acrossWeights.push_back(tap >= 0 && tap < pixel.weights.size() ? pixel.weights.at(tap)
                                                                             : 0);
        }
    }
    int most = 1;
    for (const Taps &row : std::as_const(m_down))
        most = qMax(most, int(row.weights.size()));
    m_rows.assign(size_t(most), std::vector<uchar>(size_t(from.width()) * channels));
    m_tapRows.resize(size_t(most));
    m_pairWeights.resize(size_t(most + 1) / 2);
    m_downRow.resize(size_t(from.width()) * channels);
    if (m_turn != QImageIOHandler::TransformationNone)
        m_turnedRow.resize(size_t(m_size.width()) * channels);
}

QList<JpegResampler::Taps> JpegResampler::taps(int from, int to)
{
    const double scale = double(from) / to;
    const double width = scale > 1 ? scale * widening : 1.0;
    const double reach = support * width;
    QList<Taps> all;
    all.reserve(to);
    for (int out = 0; out < to; ++out) {
        const double centre = (out + 0.5) * scale - 0.5;
        const int first = qMax(0, int(std::floor(centre - reach)) + 1);
        const int last = qMin(from - 1, int(std::ceil(centre + reach)) - 1);
        QList<double> exact;
        double total = 0;
        for (int at = first; at <= last; ++at) {
            exact.append(tent((at - centre) / width));
            total += exact.last();
        }
        Taps taps{first, {}};
        int sum = 0;
        for (double weight : std::as_const(exact)) {
            taps.weights.append(qint16(std::lround(weight / total * one)));
            sum += taps.weights.last();
        }
        // The rounding's remainder goes to the heaviest tap, so that flat areas stay flat.
        const auto heaviest = std::max_element(taps.weights.begin(), taps.weights.end());
        *heaviest = qint16(*heaviest + one - sum);
        all.append(taps);
    }
    return all;
}

JpegResampler::~JpegResampler()
{
    if (!m_onThread)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
    }
    m_rowsCame.notify_one();
    waitForScaling();
}

// The decoder's rows are the most of the work; the scaling beside them, on a core of its own,
// leaves a photo's time that of its decoding where a core is free. The rows go over in
// batches, each thread waking the other once a batch rather than at every row. The thread is
// one of the toolkit's pool, whose threads the run has made sure the system starts, and only
// one that is free: a thread of its own could take one that the pool needs later.
void JpegResampler::scaleOnThread()
{
    m_rows.resize(m_rows.size() + 2 * batchRows, std::vector<uchar>(m_rows.front().size()));
    m_onThread = QThreadPool::globalInstance()->tryStart([this] { scaleRows(); });
}

void JpegResampler::setRowsMade(std::function<void(int rows)> told)
{
    m_rowsMade = std::move(told);
}

void JpegResampler::waitForScaling()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_rowsFreed.wait(lock, [this] { return m_scaled; });
}

uchar *JpegResampler::nextRow()
{
    if (m_onThread && m_added - int(m_rows.size()) >= m_neededFromSeen) {
        // Every row added so far goes over first, so that the scaling can make room.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived = m_added;
        m_rowsCame.notify_one();
        m_rowsFreed.wait(lock, [this] { return m_added - int(m_rows.size()) < m_neededFrom; });
        m_neededFromSeen = m_neededFrom;
    }
    return m_rows[size_t(m_added) % m_rows.size()].data();
}

void JpegResampler::rowAdded()
{
    ++m_added;
    if (m_onThread) {
        if (m_added % batchRows == 0 || m_added == m_sourceRows) {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_arrived = m_added;
                m_neededFromSeen = m_neededFrom;
            }
            m_rowsCame.notify_one();
        }
        return;
    }
    while (m_emitted < m_down.size()) {
        const Taps &taps = m_down.at(m_emitted);
        if (taps.first + taps.weights.size() > m_added)
            break;
        emitRow(m_emitted++);
    }
}

void JpegResampler::finish()
{
    if (!m_onThread)
        return;
    waitForScaling();
    m_onThread = false;
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void JpegResampler::scaleRows()
{
    try {
        int arrived = 0;
        while (m_emitted < m_down.size()) {
            const Taps &taps = m_down.at(m_emitted);
            const int needed = taps.first + int(taps.weights.size());
            if (needed > arrived) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_neededFrom = taps.first;
                m_rowsFreed.notify_one();
                m_rowsCame.wait(lock,
                                [this, needed] { return m_arrived >= needed || m_abandoned; });
                if (m_abandoned)
                    break;
                arrived = m_arrived;
            }
            emitRow(m_emitted++);
        }
    } catch (...) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::current_exception();
    }
    // Told under the lock: the decoder may destroy this the moment it sees the rows scaled.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_neededFrom = INT_MAX;
    m_scaled = true;
    m_rowsFreed.notify_one();
}

// A pixel of four bytes holds three colours and a byte of padding, left opaque rather than
// filtered.
template<int pixelBytes>
void JpegResampler::across(const qint16 *row, uchar *out) const
{
    constexpr int colours = pixelBytes == 4 ? 3 : 1;
    constexpr int padding = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;
    constexpr int firstColour = pixelBytes == 4 && padding == 0 ? 1 : 0;
    const int count = m_tapCount;
    const qint16 *weights = m_acrossWeights.data();
    for (int first : m_acrossFirst) {
        int sums[colours] = {};
        const qint16 *in = row + qsizetype(first) * pixelBytes + firstColour;
        for (int tap = 0; tap < count; ++tap) {
            for (int colour = 0; colour < colours; ++colour)
                sums[colour] += weights[tap] * in[colour];
            in += pixelBytes;
        }
        for (int colour = 0; colour < colours; ++colour)
            out[firstColour + colour] = clamped(sums[colour]);
        if (pixelBytes == 4)
            out[padding] = 0xff;
        out += pixelBytes;
        weights += count;
    }
}

// Down first, over the rows as decoded, so that the costlier filter across runs on the fewer
// rows of the result.
void JpegResampler::emitRow(int y)
{
    const Taps &taps = m_down.at(y);
    const int count = int(taps.weights.size());
    const uchar **rows = m_tapRows.data();
    for (int tap = 0; tap < count; ++tap)
        rows[tap] = m_rows[size_t(taps.first + tap) % m_rows.size()].data();
    qint16 *down = m_downRow.data();
    const qsizetype bytes = qsizetype(m_downRow.size());
    qsizetype at = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time, the rows taken two by two, each byte beside the same byte of the
    // next row to be multiplied and summed in one step.
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(1 << (downShift - 1));
    // Each pair's weights once, rather than from the list at every step.
    quint32 *pairWeights = m_pairWeights.data();
    const int pairs = (count + 1) / 2;
    for (int pair = 0; pair < pairs; ++pair) {
        const int tap = 2 * pair;
        pairWeights[pair] = quint16(taps.weights.at(tap))
                | (tap + 1 < count ? quint32(quint16(taps.weights.at(tap + 1))) << 16 : 0);
    }
#ifdef VEPRA_RESAMPLER_AVX2
    if (hasAvx2)
        at = downWide(rows, count, pairWeights, down, bytes);
#endif
    for (; at + 16 <= bytes; at += 16) {
        __m128i sums[4] = {rounding, rounding, rounding, rounding};
        for (int pair = 0; pair < pairs; ++pair) {
            const int tap = 2 * pair;
            const __m128i first
                    = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[tap] + at));
            const __m128i second = tap + 1 < count
                    ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[tap + 1] + at))
                    : zero;
            const __m128i low = _mm_unpacklo_epi8(first, second);
            const __m128i high = _mm_unpackhi_epi8(first, second);
            const __m128i weights = _mm_set1_epi32(int(pairWeights[pair]));
            sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weights));
            sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weights));
            sums[2] = _mm_add_epi32(sums[2],
                                    _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weights));
            sums[3] = _mm_add_epi32(sums[3],
                                    _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weights));
        }
        auto *to = reinterpret_cast<__m128i *>(down + at);
        _mm_storeu_si128(to,
                         _mm_packs_epi32(_mm_srai_epi32(sums[0], downShift),
                                         _mm_srai_epi32(sums[1], downShift)));
        _mm_storeu_si128(to + 1,
                         _mm_packs_epi32(_mm_srai_epi32(sums[2], downShift),
                                         _mm_srai_epi32(sums[3], downShift)));
    }
#endif
    for (; at < bytes; ++at) {
        int sum = 0;
        for (int tap = 0; tap < count; ++tap)
            sum += taps.weights.at(tap) * rows[tap][at];
        down[at] = downSum(sum);
    }
    const bool inPlace = m_turn == QImageIOHandler::TransformationNone;
    uchar *out = inPlace ? m_target->scanLine(y) : m_turnedRow.data();
    if (m_channels == 1)
        across<1>(down, out);
#ifdef __SSE2__
    else if (m_tapCount % 2 == 0)
        acrossPixels(down, out);
#endif
    else
        across<4>(down, out);
    if (!inPlace)
        place(out, y);
    if (m_rowsMade)
        m_rowsMade(y + 1);
}

#ifdef __SSE2__
// Two taps at a time of the four bytes of a pixel, each byte's pair multiplied and summed in
// one step; the padding comes out opaque, as its weights sum to one.
void JpegResampler::acrossPixels(const qint16 *row, uchar *out) const
{
    const int count = m_tapCount;
    const qint16 *weights = m_acrossWeights.data();
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(1 << (acrossShift - 1));
    for (int first : m_acrossFirst) {
        __m128i sums = rounding;
        const qint16 *in = row + qsizetype(first) * 4;
        for (int tap = 0; tap < count; tap += 2, in += 8) {
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            // Each channel of the first pixel beside the same channel of the second.
            const __m128i pairs = _mm_unpacklo_epi16(two, _mm_unpackhi_epi64(two, two));
            const quint32 pair = quint16(weights[tap]) | quint32(quint16(weights[tap + 1])) << 16;
            sums = _mm_add_epi32(sums, _mm_madd_epi16(pairs, _mm_set1_epi32(int(pair))));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(sums, acrossShift), zero);
        const int pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, zero));
        std::memcpy(out, &pixel, 4);
        out += 4;
        weights += count;
    }
}
#endif

// Where the toolkit would put the row turning the picture upright: mirrored and flipped, then
// turned a quarter clockwise, each pixel of the row down a column of the result.
void JpegResampler::place(const uchar *row, int y)
{
    const int width = m_size.width();
    const int pixelBytes = m_channels;
    const bool mirror = m_turn & QImageIOHandler::TransformationMirror;
    const int line = m_turn & QImageIOHandler::TransformationFlip ? m_size.height() - 1 - y : y;
    if (!(m_turn & QImageIOHandler::TransformationRotate90)) {
        uchar *out = m_target->scanLine(line);
        for (int x = 0; x < width; ++x) {
            const int to = mirror ? width - 1 - x : x;
            std::copy_n(row + qsizetype(x) * pixelBytes, pixelBytes,
                        out + qsizetype(to) * pixelBytes);
        }
        return;
    }
    // Down the column from the picture's bits, as scanLine() looks for a shared copy at every
    // call.
    const qsizetype bytesPerLine = m_target->bytesPerLine();
    const qsizetype step = mirror ? -bytesPerLine : bytesPerLine;
    const int column = m_size.height() - 1 - line;
    uchar *out = m_target->bits() + qsizetype(column) * pixelBytes
            + (mirror ? qsizetype(width - 1) * bytesPerLine : 0);
    if (pixelBytes == 4) {
        for (int x = 0; x < width; ++x, out += step)
            std::memcpy(out, row + qsizetype(x) * 4, 4);
    } else {
        for (int x = 0; x < width; ++x, out += step)
            *out = row[x];
    }
}
