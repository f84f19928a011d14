#ifndef BUDGETADMISSION_H
#define BUDGETADMISSION_H

#include "memorybudget.h"
#include "picturereader.h"

#include <QString>

// A picture read within a share of the run's memory budget: its file's size, then what decoding
// it takes and what is done with it after, refused by name when the budget cannot hold it.
// While the budget has the room, each step is taken at once. Once it lacks the room for a
// picture whose file is read, the picture lets go of it and is read again in turn, so that it
// never waits with memory in hand that another waits for.
class BudgetAdmission : public PictureReader::Admission
{
public:
    // What the memory is for, as "to prepare".
    BudgetAdmission(MemoryBudget *budget, const QString &purpose);

    QString admitFile(qint64 bytes) override;
    Decision admitDecoding(const PictureReader::Cost &cost) override;

protected:
    // The bytes the picture takes beside what its decoding costs.
    virtual qint64 afterDecoding(const PictureReader::Cost &cost) const = 0;

private:
    QString taken(qint64 bytes);

    MemoryBudget *m_budget;
    MemoryBudget::Share m_share;
    const QString m_purpose;
    bool m_inTurn = false;
};

#endif
