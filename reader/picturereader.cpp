#include "picturereader.h"

#include "decodermessages.h"
#include "picturedecoder.h"
#include "picturefile.h"
#include "qtdecoder.h"
#include "sizetext.h"

#include <QColorSpace>
#include <QFile>

#include <cstdlib>
#include <exception>
#include <new>

void PictureReader::setScaledSize(SizeChooser chooser)
{
    m_chooser = std::move(chooser);
}

void PictureReader::setMaximumPixels(qint64 pixels)
{
    m_maximumPixels = pixels;
}

void PictureReader::setCompleteOnly(bool complete)
{
    m_completeOnly = complete;
}

void PictureReader::setKeepsColorSpace(bool keeps)
{
    m_keepsColorSpace = keeps;
}

void PictureReader::addDecoder(const PictureDecoder *decoder)
{
    m_decoders.append(decoder);
}

// Nothing a decoder throws leaves the reader: a picture that cannot be had, for want of
// memory or anything else, is one more file that gives no picture.
PictureReader::Result PictureReader::read(const QString &path) const
{
    return read(QFile::encodeName(path));
}

PictureReader::Result PictureReader::read(const QByteArray &nativePath) const
{
    return read(nativePath, nullptr);
}

PictureReader::Result PictureReader::read(const QByteArray &nativePath, Admission *admission) const
{
    for (int tries = 1;; ++tries) {
        const DecoderMessages messages;
        bool again = false;
        const Result result = attempt(nativePath, admission, &again);
        if (!again)
            return finished(result, messages.warnings(), messages.notes());
        if (tries == 2)
            return failure(QStringLiteral("not enough memory to read it"));
    }
}

PictureReader::Result PictureReader::attempt(const QByteArray &nativePath, Admission *admission,
                                             bool *again) const
{
    try {
        PictureFile::Admission admitFile;
        if (admission)
            admitFile = [admission](qint64 size) { return admission->admitFile(size); };
        const PictureFile file(nativePath, maximumFileSize, admitFile);
        if (!file.isRead())
            return failure(file.errorString());
        Result result = decode(file.bytes(), admission, again);
        // What was decoded of zeros in place of the file's bytes is not the picture.
        if (!file.isWhole())
            return failure(QStringLiteral("part of the file could not be read: it was cut "
                                          "meanwhile, or the disk failed"));
        return result;
    } catch (const std::bad_alloc &) {
        return failure(QStringLiteral("not enough memory to read it"));
    } catch (const std::exception &exception) {
        return failure(QString::fromLocal8Bit(exception.what()));
    } catch (...) {
        return failure(QStringLiteral("its decoder failed"));
    }
}

QSize PictureReader::scaledSize(const QSize &stored, bool turned) const
{
    if (!m_chooser || !stored.isValid())
        return stored;
    const QSize scaled = m_chooser(turned ? stored.transposed() : stored);
    return turned ? scaled.transposed() : scaled;
}

QString PictureReader::refusal(const QSize &stored) const
{
    if (m_maximumPixels <= 0 || qint64(stored.width()) * stored.height() <= m_maximumPixels)
        return QString();
    return QString("%1 pixels, more than %2 million")
            .arg(sizeText(stored))
            .arg(m_maximumPixels / 1000000);
}

// Decoders tell a failed allocation from damaged data in words of their own, if at all: a
// picture they gave up on whose decoding the process has no room for was given up for that.
bool PictureReader::canAllocate(qint64 bytes)
{
    void *memory = std::malloc(size_t(qMax<qint64>(bytes, 1)));
    std::free(memory);
    return memory != nullptr;
}

PictureReader::Result PictureReader::failure(const QString &error)
{
    return {QImage(), error, {}};
}

// The seam for other formats: each decoder tells its own files from their contents, so that
// no name decides which one runs.
PictureReader::Result PictureReader::decode(const QByteArray &bytes, Admission *admission,
                                            bool *again) const
{
    if (bytes.isEmpty())
        return failure(QStringLiteral("an empty file"));
    static const QtDecoder toolkit;
    QList<const PictureDecoder *> decoders = m_decoders;
    decoders.append(&toolkit);
    for (const PictureDecoder *decoder : std::as_const(decoders)) {
        const QByteArray format = decoder->formatOf(bytes);
        if (format.isEmpty())
            continue;
        if (!admission)
            return decoder->decode(bytes, format, *this);
        const Cost cost = decoder->cost(bytes, format, *this);
        if (!cost.refusal.isEmpty())
            return failure(cost.refusal);
        const Admission::Decision decision = admission->admitDecoding(cost);
        if (decision.again) {
            *again = true;
            return {};
        }
        if (!decision.refusal.isEmpty())
            return failure(decision.refusal);
        Result result = decoder->decode(bytes, format, *this);
        if (result.image.isNull() && !canAllocate(cost.bytes))
            result = failure(QStringLiteral("not enough memory to read it"));
        return result;
    }
    return failure(QStringLiteral("not a picture in a format this program reads"));
}

// Comments or a colour profile would be kept with the picture as long as it is, and never shown.
PictureReader::Result PictureReader::finished(Result result, const QStringList &warnings,
                                              const QStringList &notes) const
{
    if (result.image.isNull()) {
        if (result.error.isEmpty())
            result.error = warnings.value(0, QStringLiteral("its decoder failed"));
        return result;
    }
    if (m_completeOnly && !warnings.isEmpty())
        return failure(QString("damaged data (%1)").arg(warnings.first()));
    result.notes = notes + warnings;
    const QStringList keys = result.image.textKeys();
    for (const QString &key : keys)
        result.image.setText(key, QString());
    if (!m_keepsColorSpace)
        result.image.setColorSpace(QColorSpace());
    return result;
}
