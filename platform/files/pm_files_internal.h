// pm_files_internal.h: what the files room shares with the rooms above it:
// files found by name under the rules of PmOpenFile. Only the .cc files of
// platform/ include it.
#pragma once

#include <string>

#include "platform/msg/pm_msg_internal.h"

struct stat;

namespace pm {

// Files found by name (pm_file.cc), under the rules of PmOpenFile.
// The name at the end of the symbolic links at path that may be followed (path
// itself when it is no link); false (errno EACCES or ELOOP) when a link of the
// chain may not be followed.
bool FollowOwnLinks(const std::string& path, std::string* pFinal);

// Whether the user may write the file at path (st: its status): as the kernel
// decides, and not even root where the file's mode lets nobody write it.
bool MayWrite(const std::string& path, const struct stat& st);

// Opens the regular file at path (after FollowOwnLinks) with flags (O_RDONLY,
// O_WRONLY, O_CREAT; new files get 0666 less the umask) without waiting, and
// gives its status in *pst (when given); a file that is there opens for
// writing only when MayWrite says so. -1 with errno set otherwise: ENOENT
// when nothing is there, EINVAL for a file that is not regular.
int OpenRegular(const std::string& path, int flags, struct stat* pst);

}  // namespace pm
