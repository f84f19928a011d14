#ifndef FILELEASES_H
#define FILELEASES_H

#include <cstddef>

// Open regular files mapped from the system's cache as they are, each held by a lease: the
// system holds back a program that opens the file to write or cut it until the lease is let
// go, and meanwhile tells this process with a signal, whose handler first puts a copy in place
// of the shared pages. Pages lost all the same, to a disk that fails for example, read as
// zeros. Only files on a local disk are held so, and only where nothing else in the process
// handles the signals of a lease.
class FileLeases
{
public:
    // Maps the first length bytes of the file, for writing into a copy of this process's own,
    // and gives the lease's number; -1 where the file cannot be held so: one of another
    // user's, for example, one open for writing, or one on a network share.
    static int map(int fd, size_t length, char **data);
    // Lets the file go and unmaps it, once a copy being put in place is.
    static void release(int lease);
    // False once part of the mapping reads as zeros in place of the file's.
    static bool isWhole(int lease);
};

#endif // FILELEASES_H
