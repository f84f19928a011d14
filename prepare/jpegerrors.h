#ifndef JPEGERRORS_H
#define JPEGERRORS_H

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// Libjpeg reports a failure by calling error_exit, which must not return: this one jumps back
// to where the step that failed was begun, with the library's words for it, so that the
// failure is the picture's and not the process's. What runs between the jump's start and the
// failure must have nothing with a destructor, for the jump skips them.
struct JpegErrors
{
    JpegErrors()
    {
        jpeg_std_error(&manager);
        manager.error_exit = failed;
    }
    JpegErrors(const JpegErrors &) = delete;
    JpegErrors &operator=(const JpegErrors &) = delete;

    static void failed(j_common_ptr info)
    {
        auto *errors = reinterpret_cast<JpegErrors *>(info->err);
        (*info->err->format_message)(info, errors->message);
        std::longjmp(errors->jump, 1);
    }

    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

#endif // JPEGERRORS_H
