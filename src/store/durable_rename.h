// Moving a file to a new name so that the move survives a power cut: a
// rename is only a change of the folder, and it is on disk once the folder
// is synced.
#pragma once

#include <string>

namespace eng {

// Syncs the folder `dir` ("." when empty). False when it could not be
// opened or synced.
bool sync_folder(const std::string& dir);

// Renames `from` to `to` (both in `dir`) and syncs `dir`. False with
// `error` set when the rename fails; a failed sync only sets `error`.
bool rename_durably(const std::string& from, const std::string& to, const std::string& dir, std::string* error);

// Every sync of a folder goes through this; tests put a recorder here.
// `fd` is the open folder.
using FolderSync = int (*)(int fd);
extern FolderSync folder_sync;

}  // namespace eng
