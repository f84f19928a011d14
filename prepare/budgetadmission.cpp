#include "budgetadmission.h"

#include "sizetext.h"

BudgetAdmission::BudgetAdmission(MemoryBudget *budget, const QString &purpose)
    : m_budget(budget),
      m_share(budget),
      m_purpose(purpose)
{
}

QString BudgetAdmission::admitDecoding(const PictureReader::Cost &cost)
{
    const QString refusal = taken(cost.bytes + afterDecoding(cost));
    m_share.complete();
    return refusal;
}

QString BudgetAdmission::taken(qint64 bytes)
{
    if (m_share.take(bytes))
        return {};
    return QString("%1 of memory %2, more than the %3 this run may take")
            .arg(megabytesText(m_share.bytes() + bytes), m_purpose,
                 megabytesText(m_budget->bytes()));
}
