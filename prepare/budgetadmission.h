#ifndef BUDGETADMISSION_H
#define BUDGETADMISSION_H

#include "memorybudget.h"
#include "picturereader.h"

#include <QString>

// A picture read within a share of the run's memory budget: its file's size, then what decoding
// it takes and what is done with it after, refused by name when the budget cannot hold it.
class BudgetAdmission : public PictureReader::Admission
{
public:
    // What the memory is for, as "to prepare".
    BudgetAdmission(MemoryBudget *budget, const QString &purpose);

    QString admitFile(qint64 bytes) override { return taken(bytes); }
    QString admitDecoding(const PictureReader::Cost &cost) override;

protected:
    // The bytes the picture takes beside what its decoding costs.
    virtual qint64 afterDecoding(const PictureReader::Cost &cost) const = 0;

private:
    QString taken(qint64 bytes);

    MemoryBudget *m_budget;
    MemoryBudget::Share m_share;
    const QString m_purpose;
};

#endif
