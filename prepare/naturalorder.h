#ifndef NATURALORDER_H
#define NATURALORDER_H

#include <QStringView>

// Orders names as people read them: runs of digits by their value, so that IMG_2 comes before
// IMG_10, and everything else without regard to case. It depends on no locale, so the order is
// the same whatever LANG says.
class NaturalOrder
{
public:
    bool operator()(QStringView left, QStringView right) const { return compare(left, right) < 0; }

    // Negative, zero or positive as left comes before, with or after right; zero only for
    // equal names.
    static int compare(QStringView left, QStringView right);
};

#endif // NATURALORDER_H
