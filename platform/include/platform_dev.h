/* Device shim: the platform's kernel nodes ("/dev/hi_mipi", "/dev/mem", "/dev/acodec")
   are served here in the process; the host's nodes are never opened.
   Descriptors returned are real, unique descriptors of this process (close them with
   platform_dev_close, not close). */
#ifndef PLATFORM_DEV_H
#define PLATFORM_DEV_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* flags as for open(2); -1 with errno ENOENT for a node the platform does not have. */
int platform_dev_open(const char* path, int flags);
int platform_dev_close(int fd);
/* -1 with errno set (ENOTTY unknown request, EFAULT null argument, EINVAL bad value, EBADF). */
int platform_dev_ioctl(int fd, unsigned long request, void* arg);
/* Maps the emulated physical address space of "/dev/mem" (offset = physical address, page
   aligned). MAP_FAILED with errno on failure. Every mapping of the same address sees the
   same bytes. */
void* platform_dev_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int platform_dev_munmap(void* addr, size_t length);

#ifdef __cplusplus
}
#endif

#endif
