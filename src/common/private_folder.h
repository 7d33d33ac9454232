#pragma once
// The program's own folders: ~/.sonavell and everything the program makes in
// it (the store, the data folder with the downloaded packages, the crash
// reports). They hold the access token, what the user listens to and what
// their machine was doing when the program failed: the user's alone, as
// folders 0700 and files 0600 (StagedFile::Permissions::OwnerOnly).
//
// Thread contract: any thread; two callers making the same folder at once
// both succeed.

#include "common/error.h"

#include <filesystem>

namespace sonavell {

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Makes `folder` and any missing parents, each new one owner-only, and
// narrows `folder` itself to owner-only when it exists with wider access (as
// earlier versions made it). Errors: the system's text ("Permission denied",
// "Not a directory" when a file stands where a folder belongs).
ErrorOr<void> makePrivateFolder(const std::filesystem::path& folder);

} // namespace sonavell
