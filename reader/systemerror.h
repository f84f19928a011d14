#ifndef SYSTEMERROR_H
#define SYSTEMERROR_H

#include <QString>

#include <cstring>

// The system's own words for an error number, as the host's other tools say it.
inline QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#endif // SYSTEMERROR_H
