#pragma once
// The program's side of the Feedwell folders' start-up load: the save
// folders and the prototype job given to the store, and the loader that
// the idle hook runs once (SetFeedwellLoader): the busy cursor while it
// loads, each error in the toolkit's error log (translated), and the queue
// window shown when any folder is active.
//
// Threads: main thread.

#include <functional>

#include <boost/filesystem/path.hpp>

namespace Velbrook {

// Gives the store its save folders (the user data folder and an older
// installation's folder, empty when none) and the prototype factory (a
// GUI print job).
void SetUpFeedwellStore(const boost::filesystem::path& userDataFolder, const boost::filesystem::path& olderFolder);

// Loads the save files now (above); `showQueueWindow` runs when any folder
// is active. Answers the number of active folders.
int LoadFeedwellFoldersNow(const std::function<void()>& showQueueWindow);

// Installs LoadFeedwellFoldersNow with `showQueueWindow` as the idle hook's
// Feedwell loader.
void InstallFeedwellLoader(std::function<void()> showQueueWindow);

} // namespace Velbrook
