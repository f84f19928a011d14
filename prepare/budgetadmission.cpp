/*
 * Charges a picture's two steps, its file and then its decoding, to one share of the budget, and
 * turns from taking at once to taking in turn for good when the room is lacking.
 */
#include "budgetadmission.h"

#include "sizetext.h"

BudgetAdmission::BudgetAdmission(MemoryBudget *budget, const QString &purpose)
    : m_budget(budget),
      m_share(budget),
      m_purpose(purpose)
{
}

QString BudgetAdmission::admitFile(qint64 bytes)
{
    if (m_inTurn) {
        // The file read before is gone by now.
        m_share.release();
    } else if (m_share.takeAtOnce(bytes)) {
        return {};
    }
    m_inTurn = true;
    return taken(bytes);
}

BudgetAdmission::Decision BudgetAdmission::admitDecoding(const PictureReader::Cost &cost)
{
    // The file's bytes are still in the share here, so this step adds only its own.
    const qint64 bytes = cost.bytes + afterDecoding(cost);
    if (!m_inTurn) {
        if (m_share.takeAtOnce(bytes))
            return {};
        m_inTurn = true;
        return {QString(), true};
    }
    const QString refusal = taken(bytes);
    m_share.complete();
    return {refusal};
}

QString BudgetAdmission::taken(qint64 bytes)
{
    if (m_share.take(bytes))
        return {};
    // Adds the step refused to what the share holds, to name the picture's whole need.
    return QString("%1 of memory %2, more than the %3 this run may take")
            .arg(megabytesText(m_share.bytes() + bytes), m_purpose,
                 megabytesText(m_budget->bytes()));
}
