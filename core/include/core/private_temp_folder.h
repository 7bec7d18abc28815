#pragma once
// Private folders in the temporary folder: "<temporary folder>/<name>-<uid>",
// readable, writable and searchable by the user only.
//
// Several users share the temporary folder, and anyone can create an entry
// there first. So the folder is never taken as it is found: it is created
// with mode 0700 when it is missing; an existing one is used only when it is
// a real folder (not a symbolic link, not a file) owned by the user, and its
// mode is then tightened to 0700. Anything else is refused.
//
// One naming rule for every such folder of the program (the layer TIFF
// copies, the PGM dumps of the diagnostic printer, ...). Thread-safe: the
// calls keep no state.

#include <string>

#include <boost/filesystem/path.hpp>

namespace Velbrook {

// "<GetTemporaryDirectory()>/<name>-<real uid>"; nothing is created. Empty
// when there is no temporary folder.
boost::filesystem::path PrivateTemporaryFolderPath(const std::string& name);

// Makes sure `folder` is a private folder of the user (see above), creating
// it (one level) when it is missing. False, with a reason in `error` when
// given, when it is refused or cannot be made.
bool EnsurePrivateFolder(const boost::filesystem::path& folder, std::string* error = nullptr);

// PrivateTemporaryFolderPath(name) made sure with EnsurePrivateFolder; empty
// (with the reason in `error`) when refused.
boost::filesystem::path PrivateTemporaryFolder(const std::string& name, std::string* error = nullptr);

} // namespace Velbrook
