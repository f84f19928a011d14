#ifndef JPEGRESAMPLER_H
#define JPEGRESAMPLER_H

#include <QImage>
#include <QImageIOHandler>
#include <QList>
#include <QSize>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

// Scales a picture as its rows come from the decoder, one at a time, into the picture given,
// with a separable filter widened by the reduction, holding only the filter's few rows beside
// the result. Rows are of one byte a channel, in the target's layout.
class JpegResampler
{
public:
    // The target's size is the scaled one, turned upright as given; its format has one byte a
    // channel.
    JpegResampler(const QSize &from, QImage *target, int channels,
                  QImageIOHandler::Transformations turn);
    // Gives up on the rows still to come.
    ~JpegResampler();
    JpegResampler(const JpegResampler &) = delete;
    JpegResampler &operator=(const JpegResampler &) = delete;

    // Scales the rows beside the decoder, on a thread of the toolkit's pool where one is
    // free; before the first row.
    void scaleOnThread();
    // Tells how many rows of the target are made, each time one is, in the thread that makes
    // them; for a picture that is not turned or flipped, whose rows are made top down. Before
    // the first row.
    void setRowsMade(std::function<void(int rows)> told);
    // Where the next row of the source goes, of its width times the channels in bytes; once
    // written there, rowAdded() takes it. Beside a thread that scales, waits for room.
    uchar *nextRow();
    void rowAdded();
    // Once every row is added: the target is whole when this returns.
    void finish();

private:
    // The source pixels an output pixel is made of, and their weights, summing to one in
    // fixed point.
    struct Taps
    {
        int first;
        QList<qint16> weights;
    };

    static QList<Taps> taps(int from, int to);
    template<int pixelBytes>
    void across(const qint16 *row, uchar *out) const;
    void acrossPixels(const qint16 *row, uchar *out) const;
    void emitRow(int y);
    void place(const uchar *row, int y);

    QImage *m_target;
    const int m_sourceRows;
    int m_channels;
    QImageIOHandler::Transformations m_turn;
    // The size scaled to, as the rows come.
    QSize m_size;
    // Across: each output pixel's first source pixel, and its weights, m_tapCount of each.
    std::vector<int> m_acrossFirst;
    std::vector<qint16> m_acrossWeights;
    int m_tapCount = 1;
    QList<Taps> m_down;
    // The source rows that the next rows down are made of, by source row modulo their count.
    std::vector<std::vector<uchar>> m_rows;
    // Those of them the row being made is made of.
    std::vector<const uchar *> m_tapRows;
    // Their weights two by two, each pair in the two halves of a word.
    std::vector<quint32> m_pairWeights;
    // A row scaled down, before it is scaled across, with fractionBits below each byte's
    // units.
    std::vector<qint16> m_downRow;
    // A row of the result before it is turned into place.
    std::vector<uchar> m_turnedRow;
    std::function<void(int rows)> m_rowsMade;
    int m_added = 0;
    int m_emitted = 0;

    // The scaling beside the decoder, and what the two tell each other, a batch of rows at a
    // time.
    void scaleRows();
    void waitForScaling();
    bool m_onThread = false;
    std::mutex m_mutex;
    std::condition_variable m_rowsCame;
    std::condition_variable m_rowsFreed;
    // The rows added, and the first of them that a row still to make is made of.
    int m_arrived = 0;
    int m_neededFrom = 0;
    // The decoder's last sight of it.
    int m_neededFromSeen = 0;
    bool m_abandoned = false;
    bool m_scaled = false;
    std::exception_ptr m_failure;
};

#endif // JPEGRESAMPLER_H
