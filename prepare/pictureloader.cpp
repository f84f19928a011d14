#include "pictureloader.h"

#include "heifdecoder.h"
#include "memorybudget.h"

namespace {

// As many pixels as preparing takes at most: what the round refuses is refused here too.
const qint64 maximumPixels = qint64(1) << 27;
// Bytes a pixel of the picture given, scaled once more if its decoder cannot scale.
const qint64 shownBytes = 8;

} // namespace

// Takes the file's size, then what decoding it takes and what the picture given adds.
class PictureLoader::Admission : public PictureReader::Admission
{
public:
    explicit Admission(MemoryBudget *budget)
        : m_budget(budget),
          m_share(budget)
    {
    }

    QString admitFile(qint64 bytes) override { return taken(bytes); }

    QString admitDecoding(const PictureReader::Cost &cost) override
    {
        const QString refusal
                = taken(cost.bytes + qint64(cost.size.width()) * cost.size.height() * shownBytes);
        m_share.complete();
        return refusal;
    }

private:
    QString taken(qint64 bytes)
    {
        if (m_share.take(bytes))
            return {};
        return QString("%1 of memory to read, more than the %2 a run may take")
                .arg(MemoryBudget::sizeText(m_share.bytes() + bytes),
                     MemoryBudget::sizeText(m_budget->bytes()));
    }

    MemoryBudget *m_budget;
    MemoryBudget::Share m_share;
};

PictureLoader::PictureLoader(MemoryBudget *budget, int threads, QObject *parent)
    : QObject(parent),
      m_budget(budget)
{
    m_pool.setMaxThreadCount(threads);
}

PictureLoader::~PictureLoader()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void PictureLoader::load(quint64 key, const QByteArray &path,
                         const PictureReader::SizeChooser &chooser, const Finish &finish)
{
    m_pool.start([this, key, path, chooser, finish] {
        const PictureReader::Result result = read(path, chooser);
        const QImage image = result.image.isNull() ? QImage() : finish(result.image);
        QString error = result.error;
        if (!result.image.isNull() && image.isNull())
            error = "too small for the grid";
        // Queued to the window's thread, as this object lives there.
        emit loaded(key, image, error);
    });
}

void PictureLoader::clear()
{
    m_pool.clear();
}

PictureReader::Result PictureLoader::read(const QByteArray &path,
                                          const PictureReader::SizeChooser &chooser) const
{
    // Phones save their photos as HEIC or AVIF, which the toolkit does not read.
    static const HeifDecoder heif;
    PictureReader reader;
    reader.addDecoder(&heif);
    reader.setScaledSize(chooser);
    reader.setMaximumPixels(maximumPixels);
    // A photo cut short would play with a grey part, and is refused when the round is made.
    reader.setCompleteOnly(true);
    Admission admission(m_budget);
    return reader.read(path, m_budget ? &admission : nullptr);
}
