#pragma once
// The folder watcher: polls input folders on one background thread and posts
// New, Stable and Removed events on the message bus.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include "core/messaging.h"
#include "core/serialization_types.h"

namespace Velbrook {
namespace FileWatcher {

// The settings of one watched folder.  Feedwell-folder settings records
// derive from it and override Clone.
class Config {
public:
    enum ModeType : int32_t { Poller = 0, Notifier = 1 };
    enum DepthType : int32_t { Simple = 0, Recursive = 1 };

    Config() = default;
    Config(const Config&) = default;
    Config& operator=(const Config&) = default;
    virtual ~Config();

    // A new copy of the most derived object, owned by the caller.
    virtual Config* Clone() const;

    bool Active = true;
    boost::filesystem::path Root;
    ModeType Mode = Poller;       // stored only: the watcher always polls
    DepthType Depth = Simple;     // stored only: the top level alone is listed
    int32_t PollSeconds = 5;
    int32_t StableSeconds = 10;

    static const char* ModeName(ModeType mode);
    static const char* DepthName(DepthType depth);
    // Sets the field from its name; an unknown name leaves it unchanged.
    static void ModeFromName(const std::string& name, ModeType& mode);
    static void DepthFromName(const std::string& name, DepthType& depth);

    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const
    {
        ar& boost::serialization::make_nvp("Active", Active);
        ar& boost::serialization::make_nvp("Root", Root);
        if (Mode == Poller || Mode == Notifier) {
            std::string mode = ModeName(Mode);
            ar& boost::serialization::make_nvp("Mode", mode);
        }
        if (Depth == Simple || Depth == Recursive) {
            std::string depth = DepthName(Depth);
            ar& boost::serialization::make_nvp("Depth", depth);
        }
        ar& boost::serialization::make_nvp("PollSeconds", PollSeconds);
        ar& boost::serialization::make_nvp("StableSeconds", StableSeconds);
    }

    template <class Archive>
    void load(Archive& ar, const unsigned int version)
    {
        ar& boost::serialization::make_nvp("Active", Active);
        if (version >= 1) {
            ar& boost::serialization::make_nvp("Root", Root);
        } else {
            std::string root;
            ar& boost::serialization::make_nvp("Root", root);
            Root = boost::filesystem::path(root);
        }
        std::string mode, depth;
        ar& boost::serialization::make_nvp("Mode", mode);
        ModeFromName(mode, Mode);
        ar& boost::serialization::make_nvp("Depth", depth);
        DepthFromName(depth, Depth);
        ar& boost::serialization::make_nvp("PollSeconds", PollSeconds);
        ar& boost::serialization::make_nvp("StableSeconds", StableSeconds);
        // A file that asks for no pause between listings would keep the
        // watcher's thread busy: one second is the shortest interval.
        if (PollSeconds < 1)
            PollSeconds = 1;
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// What a client receives.  `kind` also serves as the state of an entry in a
// watch's file table (Ignored is never sent).
struct FileEvent {
    enum Kind : uint32_t { New = 0, Stable = 1, Removed = 2, Ignored = 3 };

    uint32_t id = 0;
    Kind kind = New;
    boost::filesystem::path path;   // Root joined with the entry's name
};

// The subscriber.  Create it in a shared pointer, call SetSelf, then Watch
// once per folder.  Events arrive on the message bus's delivery thread for
// every watch of the process: ignore ids that are not your own.
class Client {
public:
    class Impl;

    Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    virtual ~Client();

    void SetSelf(const std::shared_ptr<Client>& self);

    bool Watch(const Config& config, uint32_t& id);
    bool Unwatch(uint32_t id);
    bool SetActive(uint32_t id, bool active);
    bool SetConfig(uint32_t id, const Config& config);
    // Forgets the entry of `path` (the path an event carried) in the watch's
    // file table when its state is Stable, so that the next listing that
    // shows the name reports it New, as a file that came back.  True when an
    // entry was forgotten; an unknown id, a path without an entry or an
    // entry in another state change nothing.
    bool ForgetStable(uint32_t id, const boost::filesystem::path& path);

    virtual bool OnFileEvent(const FileEvent& event) = 0;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace FileWatcher
} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::FileWatcher::Config, 1)
