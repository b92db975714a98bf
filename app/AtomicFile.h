// Replacing a file's content so that a crash at any moment leaves either the
// old content or the new one, never a missing or half-written file.
#pragma once

#include <string>

// The file a path names after following symbolic links (relative targets
// are taken from the link's folder); the path itself when it is no link.
std::string FollowLinks(const std::string& path);

enum class ReplaceStatus { kReplaced, kReadOnly, kFailed };

// Writes `content` to a temporary file in the same folder as the file that
// `path` leads to (".<name>.<pid>.XXXXXX"), syncs it, renames it over that file and syncs the
// folder. A link is kept and its target replaced. The file keeps its owner and only its owner's
// permission bits (a new file gets 0600); a file without the owner's write bit is left as it is
// (kReadOnly). On kFailed, *error says why.
ReplaceStatus ReplaceFileContent(const std::string& path, const std::string& content,
                                 std::string* error);

// Removes the temporaries that writers of `path`'s file left when they were
// killed half-way through a save: only names of the form above, regular files
// of this user, at least a minute old, whose writer pid no longer runs.
// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);
