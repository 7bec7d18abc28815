/*
 * Recognises another running copy of the application through a lock file, and tells what that copy
 * is doing through a state file beside it. Init settles the names and the folder and creates the
 * lock; the first copy then writes its process id and the Starting state, which SetState updates
 * later. A further copy asks GetOtherProcessState, which waits for the file if need be.
 */
#include "widgets/single_instance.h"

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <unistd.h>

#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "widgets/already_running_dialog.h"
#include "widgets/private_folder.h"
#include "widgets/wx_text.h"

namespace Velbrook {

SingleInstanceHelper::SingleInstanceHelper() = default;

SingleInstanceHelper::~SingleInstanceHelper()
{
    // The file goes before the lock is released. In the other order, a new copy could take the
    // lock and write its state, only to have that file deleted here.
    if (m_state != InstanceState::NotRunning && !m_stateFile.empty())
        ::unlink(m_stateFile.c_str());
    m_lock.reset();
}

// Replaces the checker with a new one, which asks again who holds the lock. After a failure m_lock
// stays null, so callers must test the result before using it.
bool SingleInstanceHelper::NewLock()
{
    m_lock.reset();
    if (m_folder.empty())
        m_folder = PrivateFiles::RunFolder();
    if (!PrivateFiles::EnsureFolder(m_folder))
        return false;
    auto lock = std::make_shared<wxSingleInstanceChecker>();
    wxLogNull quiet;
    if (!lock->Create(FileNameString(m_lockName), FileNameString(m_folder)))
        return false;
    m_lock = lock;
    return true;
}

bool SingleInstanceHelper::Init(const std::string& applicationName, const std::string& versionKey)
{
    // "demo" with key "2" gives the lock name "demo_2" and the file "demo_2.state". Copies with
    // different keys therefore do not notice each other.
    m_lockName = versionKey.empty() ? applicationName : applicationName + "_" + versionKey;
    if (m_lockName.empty() || m_lockName.find('/') != std::string::npos || m_lockName[0] == '.')
        return false;
    if (m_folder.empty()) {
        // A run folder that is not this user's own (another user's, open to
        // all, a link) is never used for the lock, the state file or the
        // socket: the private folder in the user data folder serves then.
        m_folder = PrivateFiles::RunFolder();
        std::string error;
        if (!PrivateFiles::EnsureFolder(m_folder, &error)) {
            wxLogWarning("Not using the run folder (%s); using the one in the user data folder",
                         ShownText(error));
            m_folder = PrivateFiles::FallbackRunFolder();
        }
    }
    m_stateFile = m_folder + "/" + m_lockName + ".state";
    if (!NewLock()) {
        // Nothing is written into a folder the lock could not use.
        m_stateFile.clear();
        return false;
    }
    // If another copy holds the lock, the state file is that copy's and must not be overwritten.
    if (!m_lock->IsAnotherRunning())
        SetState(InstanceState::Starting);
    return true;
}

bool SingleInstanceHelper::IsAnotherRunning()
{
    if (!m_lock) {
        // Allows a call without Init: the name is then built from the application name and the
        // user id, as in "demo-1000". If no lock can be made, the answer is that no other copy
        // runs.
        if (m_lockName.empty())
            m_lockName = std::string(wxTheApp ? wxTheApp->GetAppName().utf8_str().data() : "Tintora") +
                         "-" + std::to_string(::getuid());
        if (!NewLock())
            return false;
    }
    return m_lock->IsAnotherRunning();
}

bool SingleInstanceHelper::SetState(int state)
{
    // Recorded even if the file cannot be written, because the destructor decides by this value
    // whether to remove the file.
    m_state = state;
    if (m_stateFile.empty())
        return false;
    wxLogNull quiet;
    if (state == InstanceState::NotRunning) {
        // While another copy runs, the file is its own, so leaving it in place counts as success.
        if (m_lock && m_lock->IsAnotherRunning())
            return true;
        return ::unlink(m_stateFile.c_str()) == 0;
    }
    if (state < InstanceState::Starting || state > InstanceState::Stopping)
        return false;
    return InstanceState::WriteFile(m_stateFile, static_cast<unsigned long>(::getpid()), state);
}

namespace {

std::function<void(std::chrono::milliseconds)>& RetryPause()
{
    static std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds length) {
        std::this_thread::sleep_for(length);
    };
    return pause;
}

} // namespace

void SingleInstanceHelper::SetRetryPause(std::function<void(std::chrono::milliseconds)> pause)
{
    // An empty function restores the real sleep, so that GetOtherProcessState has something to
    // call.
    if (!pause)
        pause = [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); };
    RetryPause() = std::move(pause);
}

std::pair<int, unsigned long> SingleInstanceHelper::GetOtherProcessState(int tries)
{
    unsigned long pid = InstanceState::kUnknownPid;
    if (!NewLock() || !m_lock->IsAnotherRunning())
        return {InstanceState::NotRunning, pid};
    int state = InstanceState::Unknown;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (!m_lock->IsAnotherRunning())
            break;
        std::string content;
        bool opened;
        {
            wxLogNull quiet;
            opened = InstanceState::ReadFile(m_stateFile, content);
        }
        // The first file that opens ends the search, whatever Parse makes of its content.
        if (opened) {
            state = InstanceState::Parse(content, pid);
            break;
        }
        // No pause follows the last attempt: three tries without a file wait twice, two seconds in
        // all by default.
        if (attempt + 1 < tries)
            RetryPause()(std::chrono::seconds(1));
    }
    if (state != InstanceState::Unknown) {
        // The other copy may have ended after its file was read, so the lock is created anew. If
        // that succeeds as the first copy, the state read is outdated and NotRunning is returned.
        if (NewLock() && !m_lock->IsAnotherRunning())
            state = InstanceState::NotRunning;
    }
    return {state, pid};
}

int SingleInstanceHelper::ShowAlreadyRunningDialog()
{
    AlreadyRunningDlg dialog(this);
    return dialog.ShowModal();
}

} // namespace Velbrook
