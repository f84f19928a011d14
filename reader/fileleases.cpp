#include "fileleases.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// A file mapped as it is. The system holds back a program that opens the file to write or cut
// it until the lease is let go, and meanwhile tells this process with a signal, whose handler
// first puts a copy in place of the shared pages: the decoders never see the file change, nor
// lose a page of it.
struct Lease
{
    enum State { Free, Ending, Held, Copying };

    std::atomic<int> state = Free;
    std::atomic<int> fd = -1;
    std::atomic<char *> data = nullptr;
    std::atomic<size_t> length = 0;
    // Pages of it read as zeros in place of the file's.
    std::atomic<bool> lost = false;
};

// More than the pictures a run has in hand; past them, files are read.
Lease leases[256];

int leaseSignal()
{
    return SIGRTMIN + 4;
}

// As from a signal handler: system calls and a copy only.
void copyInPlace(Lease &lease)
{
    char *data = lease.data;
    const size_t length = lease.length;
    void *copy
            = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool copied = copy != MAP_FAILED;
    if (copied) {
        std::memcpy(copy, data, length);
    } else {
        // Without the room for a copy, the decoder reads zeros, as past the end of a file cut
        // short, rather than fault on pages the file may no longer have.
        copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    if (copy == MAP_FAILED)
        return;
    if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, data) == MAP_FAILED) {
        ::munmap(copy, length);
        return;
    }
    if (!copied)
        lease.lost = true;
    ::fcntl(lease.fd, F_SETLEASE, F_UNLCK);
}

// The signal names the lease's descriptor; the system falls back to SIGIO, which names none,
// where its queue of signals is full.
void leaseBroken(int signal, siginfo_t *info, void *)
{
    const int saved = errno;
    for (Lease &lease : leases) {
        int held = Lease::Held;
        if ((signal == SIGIO || lease.fd == info->si_fd)
            && lease.state.compare_exchange_strong(held, Lease::Copying)) {
            copyInPlace(lease);
            lease.state = Lease::Held;
        }
    }
    errno = saved;
}

bool isDefault(int signal)
{
    struct sigaction current;
    return ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
            && current.sa_handler == SIG_DFL;
}

// What handled a bus error before: one that is not a lease's goes there.
struct sigaction busBefore;
uintptr_t pageSize = 4096;

// A lease the system gave up on, as it does when this process stopped for longer than it waits
// (45 s by default) and another program cut the file meanwhile, leaves pages that are no longer
// there: they, and the rest of the file, read as zeros, as past the end of a file cut short.
// So does a page that the disk fails to read again once the system dropped it from its cache.
void busError(int signal, siginfo_t *info, void *context)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Lease &lease : leases) {
        const int state = lease.state;
        const uintptr_t data = reinterpret_cast<uintptr_t>(lease.data.load());
        const uintptr_t end = data + lease.length;
        if ((state == Lease::Held || state == Lease::Copying) && data && at >= data && at < end) {
            const uintptr_t page = at / pageSize * pageSize;
            if (::mmap(reinterpret_cast<void *>(page), end - page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                != MAP_FAILED) {
                lease.lost = true;
                return;
            }
        }
    }
    if (busBefore.sa_flags & SA_SIGINFO) {
        busBefore.sa_sigaction(signal, info, context);
    } else if (busBefore.sa_handler != SIG_DFL && busBefore.sa_handler != SIG_IGN) {
        busBefore.sa_handler(signal);
    } else {
        // The fault comes again on returning, and ends the process as it would have.
        ::signal(SIGBUS, SIG_DFL);
    }
}

// Only where nothing else handles the signals of a lease.
bool canLease()
{
    static const bool installed = [] {
        if (!isDefault(leaseSignal()) || !isDefault(SIGIO))
            return false;
        pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action = {};
        action.sa_sigaction = leaseBroken;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, leaseSignal());
        sigaddset(&action.sa_mask, SIGIO);
        struct sigaction bus = {};
        bus.sa_sigaction = busError;
        bus.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&bus.sa_mask);
        return ::sigaction(SIGBUS, &bus, &busBefore) == 0
                && ::sigaction(leaseSignal(), &action, nullptr) == 0
                && ::sigaction(SIGIO, &action, nullptr) == 0;
    }();
    return installed;
}

// Local disks only, where every change to the file passes the lease. A network share's other
// clients, or a FUSE file system's own process, could change it unseen; a stick's FAT file
// system is read, so that a stick pulled out gives an error rather than a fault.
bool isLocalDisk(int fd)
{
    struct statfs system;
    if (::fstatfs(fd, &system) != 0)
        return false;
    switch (system.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

int claimLease()
{
    for (int index = 0; index < int(std::size(leases)); ++index) {
        int free = Lease::Free;
        if (leases[index].state.compare_exchange_strong(free, Lease::Ending)) {
            leases[index].lost = false;
            return index;
        }
    }
    return -1;
}

// Waits for a copy being put in place, lets the file go and unmaps it.
void endLease(int index)
{
    Lease &lease = leases[index];
    int held = Lease::Held;
    while (!lease.state.compare_exchange_weak(held, Lease::Ending) && held != Lease::Ending) {
        held = Lease::Held;
        sched_yield();
    }
    const int fd = lease.fd.exchange(-1);
    if (fd >= 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::close(fd);
    }
    if (char *data = lease.data.exchange(nullptr))
        ::munmap(data, lease.length);
    lease.state = Lease::Free;
}

} // namespace

// The lease is taken on a descriptor of its own, the one its signal names, and tells of an
// opening to write only once: one begun before the mapping was published is found by asking
// after it.
int FileLeases::map(int fd, size_t length, char **data)
{
    if (length == 0 || !isLocalDisk(fd) || !canLease())
        return -1;
    const int index = claimLease();
    if (index < 0)
        return -1;
    Lease &lease = leases[index];
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    lease.fd = held;
    void *memory = MAP_FAILED;
    struct stat status;
    if (held >= 0 && ::fcntl(held, F_SETSIG, leaseSignal()) == 0
        && ::fcntl(held, F_SETLEASE, F_RDLCK) == 0 && ::fstat(held, &status) == 0
        && status.st_size >= off_t(length)) {
        memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, held, 0);
    }
    if (memory == MAP_FAILED) {
        endLease(index);
        return -1;
    }
    lease.data = static_cast<char *>(memory);
    lease.length = length;
    lease.state = Lease::Held;
    if (::fcntl(held, F_GETLEASE) != F_RDLCK) {
        endLease(index);
        return -1;
    }
    *data = static_cast<char *>(memory);
    return index;
}

void FileLeases::release(int lease)
{
    endLease(lease);
}

bool FileLeases::isWhole(int lease)
{
    return !leases[lease].lost;
}
