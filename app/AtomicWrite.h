// Replaces a file so that a crash at any moment leaves either the old or the
// new content, never a mixture: a temporary file in the same folder, fsync,
// rename over the target, fsync of the folder.
#pragma once

#include <string>

// Writes `content` to `path` with permission bits `mode` (e.g. 0600).
// False with `error` set (may be null) when any step fails; the target is
// then untouched and the temporary file removed.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode,
                         std::string* error);
